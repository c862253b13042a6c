#!/usr/bin/python3
"""Main-screen broadcast benchmark: the screen pusher streams a 1920x1080 moving picture for
SECONDS to one group screen, then to six (fake group screens on 127.0.0.2 to 127.0.0.7, one
port), as the group-screen dialog starts it. Reports the pusher's CPU seconds (user+sys of its
process alone), the pictures each screen got per second, and the six-screen CPU as a ratio to
the one-screen run. Run under a 1920x1080 display:
  tests/xvfb-test --screen 1920x1080x24 /usr/bin/python3 bench/media/team_push_bench.py \\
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


def start_peer(address, port):
    peer = subprocess.Popen(["/usr/bin/python3", PEER, "rtsp", str(port), address], stdout=subprocess.PIPE,
                            text=True)
    ready = json.loads(peer.stdout.readline())
    counts = {"picture": 0}

    def read():
        for line in peer.stdout:
            event = json.loads(line).get("event")
            counts[event] = counts.get(event, 0) + 1
    threading.Thread(target=read, daemon=True).start()
    return peer, ready["port"], counts


def run(bench, screens, seconds):
    peers = []
    port = 0
    for i in range(screens):
        peer, port, counts = start_peer("127.0.0.%d" % (i + 2), port)
        peers.append((peer, counts))
    urls = ["rtsp://127.0.0.%d:%d/" % (i + 2, port) for i in range(screens)]
    child = subprocess.Popen([bench, "team", str(seconds)] + urls, stdin=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
    _, _, usage = os.wait4(child.pid, 0)
    time.sleep(1)
    pictures = [counts["picture"] for _, counts in peers]
    for peer, _ in peers:
        peer.kill()
        peer.wait()
    return usage.ru_utime + usage.ru_stime, pictures


def main():
    bench = sys.argv[1]
    seconds = int(sys.argv[2]) if len(sys.argv) > 2 else 30
    painter = subprocess.Popen([bench, "paint", str(2 * seconds + 60)])
    time.sleep(1)
    results = [(n, *run(bench, n, seconds)) for n in (1, 6)]
    painter.kill()
    painter.wait()
    one = results[0][1]
    print("screens   CPU s   CPU vs 1 screen   pictures/s per screen   (%d s, 1920x1080, 10 fps)" % seconds)
    for screens, cpu, pictures in results:
        rates = " ".join("%.1f" % (p / seconds) for p in pictures)
        print("%7d %7.2f %17.2fx   %s" % (screens, cpu, cpu / one if one else float("nan"), rates))


if __name__ == "__main__":
    main()
