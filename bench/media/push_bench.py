#!/usr/bin/python3
"""Screen push benchmark: each engine pushes a 1920x1080 moving picture to the fake group
screen for SECONDS, one after the other, and so does the ffmpeg CLI with the same settings.
Reports each one's CPU seconds (user+sys of that process alone), the pictures the receiver
got, and the CPU as a ratio to the CLI's. Run under a 1920x1080 display:
  tests/xvfb-test --screen 1920x1080x24 /usr/bin/python3 bench/media/push_bench.py \
      build/bench/media_push_bench [SECONDS]
"""
import json
import os
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
PEER = os.path.join(HERE, "..", "..", "tests", "peers", "fake_group_screen.py")


def start_peer():
    peer = subprocess.Popen(["/usr/bin/python3", PEER, "rtsp", "0"], stdout=subprocess.PIPE, text=True)
    ready = json.loads(peer.stdout.readline())
    counts = {"picture": 0}

    def read():
        for line in peer.stdout:
            event = json.loads(line).get("event")
            counts[event] = counts.get(event, 0) + 1
    threading.Thread(target=read, daemon=True).start()
    return peer, ready["port"], counts


def run(cmd, seconds):
    peer, port, counts = start_peer()
    url = "rtsp://127.0.0.1:%d/" % port
    args = [a.replace("URL", url) for a in cmd]
    child = subprocess.Popen(args, stdin=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    if args[0].endswith("ffmpeg"):
        time.sleep(seconds)
        child.send_signal(2)  # SIGINT: the CLI writes its trailer and ends
    _, _, usage = os.wait4(child.pid, 0)
    child.returncode = 0
    time.sleep(1)
    peer.kill()
    peer.wait()
    return usage.ru_utime + usage.ru_stime, counts["picture"]


def main():
    bench = sys.argv[1]
    seconds = int(sys.argv[2]) if len(sys.argv) > 2 else 30
    display = os.environ["DISPLAY"]
    painter = subprocess.Popen([bench, "paint", str(3 * seconds + 60)])
    time.sleep(1)
    engines = [
        ("TDxgiPusherThread", [bench, "dxgi", "URL", str(seconds)]),
        ("TPusherThread", [bench, "grab", "URL", str(seconds)]),
        ("ffmpeg CLI", ["/usr/bin/ffmpeg", "-hide_banner", "-loglevel", "error", "-f", "x11grab",
                        "-framerate", "10", "-video_size", "1920x1080", "-i", display,
                        "-c:v", "libx264", "-preset", "ultrafast", "-qp", "16", "-g", "4", "-bf", "0",
                        "-pix_fmt", "yuv420p", "-rtsp_transport", "tcp", "-f", "rtsp", "URL"]),
    ]
    results = [(name, *run(cmd, seconds)) for name, cmd in engines]
    painter.kill()
    painter.wait()
    cli = results[-1][1]
    print("engine               CPU s   pictures   CPU vs CLI   (%d s, 1920x1080, 10 fps)" % seconds)
    for name, cpu, pictures in results:
        print("%-18s %7.2f %10d %11.2fx" % (name, cpu, pictures, cpu / cli if cli else float("nan")))


if __name__ == "__main__":
    main()
