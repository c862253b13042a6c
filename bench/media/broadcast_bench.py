#!/usr/bin/python3
"""Screen broadcast benchmark: a 1920x1080 moving picture broadcast at 1280x720; the CPU
seconds (user+sys) of the broadcasting process over SECONDS with 1 viewer, then over SECONDS
with 30 concurrent viewers (ffmpeg -rtsp_transport tcp -c copy), the pictures each viewer got
(min, median), and the 30-viewer CPU as a ratio to the 1-viewer CPU (goal: at most 1.3x, the
screen is encoded once). Run under a 1920x1080 display:
  tests/xvfb-test --screen 1920x1080x24 /usr/bin/python3 bench/media/broadcast_bench.py \
      build/bench/media_broadcast_bench [SECONDS]
"""
import os
import re
import statistics
import subprocess
import sys
import time

TICK = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICK  # utime, stime


def viewer(url, seconds):
    return subprocess.Popen(
        ["/usr/bin/ffmpeg", "-nostdin", "-v", "error", "-progress", "pipe:1", "-rtsp_transport", "tcp",
         "-i", url, "-t", str(seconds + 5), "-c", "copy", "-f", "null", "-"],
        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)


def pictures(proc):
    try:
        out, _ = proc.communicate(timeout=15)
    except subprocess.TimeoutExpired:
        proc.kill()
        out, _ = proc.communicate()
    found = re.findall(r"frame=(\d+)", out or "")
    return int(found[-1]) if found else 0


def phase(server, url, count, seconds):
    viewers = [viewer(url, seconds) for _ in range(count)]
    time.sleep(3)  # sessions set up
    before = cpu_seconds(server.pid)
    time.sleep(seconds)
    cpu = cpu_seconds(server.pid) - before
    for v in viewers:
        v.terminate()
    got = [pictures(v) for v in viewers]
    return cpu, got


def main():
    bench = sys.argv[1]
    seconds = int(sys.argv[2]) if len(sys.argv) > 2 else 30
    painter = subprocess.Popen([bench, "paint", str(2 * seconds + 60)])
    time.sleep(1)
    server = subprocess.Popen([bench, "serve", str(2 * seconds + 40)], stdout=subprocess.PIPE, text=True)
    url = "rtsp://127.0.0.1:%d/" % int(server.stdout.readline())
    time.sleep(2)
    one_cpu, one_got = phase(server, url, 1, seconds)
    many_cpu, many_got = phase(server, url, 30, seconds)
    server.kill()
    painter.kill()
    print("broadcast over %d s, 1920x1080 screen at 1280x720:" % seconds)
    print("  1 viewer:   CPU %.2f s, pictures %d" % (one_cpu, one_got[0]))
    print("  30 viewers: CPU %.2f s, pictures min %d, median %d"
          % (many_cpu, min(many_got), statistics.median(many_got)))
    print("  30-viewer CPU / 1-viewer CPU: %.2fx (goal <= 1.3x)" % (many_cpu / one_cpu if one_cpu else 0))


if __name__ == "__main__":
    main()
