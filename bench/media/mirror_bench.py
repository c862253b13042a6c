#!/usr/bin/python3
"""Mirroring benchmark: senders mirror a 1920x1080 H.264 clip (no B-frames) in real time to the
whole receiver (ReceiverStub on SDL's offscreen driver), pictures decoded, scaled and shown.
Reports the receiver's CPU seconds (user+sys of its process, start-up left out) and the new
pictures it showed per sender, beside two references on the same clip, each on one thread as
the receiver decodes:
  decode:  ffmpeg -threads 1 -i clip -f null -            (decoding alone, nothing to show)
  shown:   ffmpeg -threads 1 -i clip -sws_flags fast_bilinear -s WxH -pix_fmt bgra -f null -
           (decoding plus the one conversion a window needs: 32-bit pixels at the size shown)
The references and the receiver run in turn, RUNS times; each run's ratios, then their
min/median/max, are printed as JSON lines.
  /usr/bin/python3 bench/media/mirror_bench.py build/tests/ReceiverStub [SECONDS] [RUNS]
      one sender at 60 fps, shown 1920x1080 (the whole window)
  STUB may be two stubs, BEFORE,AFTER: both then run in each run, after the references.
  /usr/bin/python3 bench/media/mirror_bench.py --senders 4 build/tests/ReceiverStub [SECONDS] [RUNS]
      four senders at 30 fps at once, each shown 960x540 (a 2 x 2 grid); the references then
      count the clip four times
Pin it to two cores with taskset -c A,B (the children inherit it).
"""
import json
import os
import resource
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "peers"))

from mirror_receiver_peer import Clip, Sender  # noqa: E402
from mirror_sender_lib import Stub, of  # noqa: E402

TICK = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    fields = open(f"/proc/{pid}/stat").read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICK


def ffmpeg_cpu(args):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-threads", "1", *args, "-f", "null", "-"], check=True)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)


def receiver_run(stub_path, clip, senders, rate):
    """(CPU seconds, new pictures shown per sender, seconds taken to send)."""
    st = Stub(stub_path, "--quiet")
    start_cpu = cpu_seconds(st.proc.pid)
    ss = []
    for n in range(senders):
        s = Sender(st, f"127.0.0.{n + 2}", stream_id=n + 2)
        s.setup_mirror()
        s.send_codec(clip)
        ss.append(s)
    keys = [f"127.0.0.{n + 2}" for n in range(senders)]
    begin = time.monotonic()
    for i, f in enumerate(clip.frames):
        for s in ss:
            s.send_frames(clip, [f])
        delay = begin + (i + 1) / rate - time.monotonic()
        if delay > 0:
            time.sleep(delay)
    sent_for = time.monotonic() - begin
    deadline = time.monotonic() + 10
    each = {}
    while time.monotonic() < deadline:
        passes = of(st.since(), "pass")
        each = passes[-1].get("each", {}) if passes else {}
        if passes and "each" not in passes[-1] and senders == 1:  # a stub that counts only the total
            each = {keys[0]: passes[-1]["shown"]}
        if all(each.get(k, 0) >= len(clip.frames) for k in keys):
            break
        time.sleep(0.2)
    cpu = cpu_seconds(st.proc.pid) - start_cpu
    for s in ss:
        s.close()
    st.stop()
    return cpu, [each.get(k, 0) for k in keys], sent_for


def spread(values):
    return {"min": round(min(values), 3), "median": round(statistics.median(values), 3),
            "max": round(max(values), 3)}


def main():
    args = sys.argv[1:]
    senders = 1
    if args and args[0] == "--senders":
        senders = int(args[1])
        args = args[2:]
    stub_path = args[0]
    seconds = int(args[1]) if len(args) > 1 else 10
    runs = int(args[2]) if len(args) > 2 else 5
    rate = 60 if senders == 1 else 30
    # The window's grid for this many 16:9 senders on a 1920x1080 screen.
    shown_size = "1920x1080" if senders == 1 else "960x540"
    os.environ.update(OMX_PORT_5000="0", OMX_PORT_7000="0", SDL_VIDEODRIVER="offscreen", SDL_AUDIODRIVER="dummy",
                      DBUS_SYSTEM_BUS_ADDRESS="unix:path=/nonexistent/omx-no-bus")
    double = os.path.join(os.path.dirname(stub_path), "libomx_dnssd_double.so")
    if os.path.exists(double):
        os.environ["OMX_DNSSD_LIBRARY"] = double
    stubs = stub_path.split(",")
    rows = {stub: [] for stub in stubs}
    with tempfile.TemporaryDirectory() as folder:
        clip = Clip(folder, size="1920x1080", frames=rate * seconds, rate=rate)
        for run in range(runs):
            decode = senders * ffmpeg_cpu(["-i", clip.path])
            shown = senders * ffmpeg_cpu(["-i", clip.path, "-sws_flags", "fast_bilinear", "-s", shown_size,
                                          "-pix_fmt", "bgra"])
            for stub in stubs:
                cpu, each, sent_for = receiver_run(stub, clip, senders, rate)
                row = {"stub": stub, "run": run + 1, "receiver_cpu_s": round(cpu, 2),
                       "decode_cpu_s": round(decode, 2), "decode_shown_cpu_s": round(shown, 2),
                       "vs_decode": round(cpu / decode, 3), "vs_decode_shown": round(cpu / shown, 3),
                       "frames_sent": len(clip.frames), "frames_shown": each, "sent_in_s": round(sent_for, 2)}
                rows[stub].append(row)
                print(json.dumps(row), flush=True)
    for stub in stubs:
        print(json.dumps({"stub": stub, "clip": "1920x1080@%d, %d frames, no B-frames, %d sender(s), shown %s" %
                          (rate, len(clip.frames), senders, shown_size), "runs": runs,
                          "receiver_cpu_s": spread([r["receiver_cpu_s"] for r in rows[stub]]),
                          "decode_cpu_s": spread([r["decode_cpu_s"] for r in rows[stub]]),
                          "decode_shown_cpu_s": spread([r["decode_shown_cpu_s"] for r in rows[stub]]),
                          "vs_decode": spread([r["vs_decode"] for r in rows[stub]]),
                          "vs_decode_shown": spread([r["vs_decode_shown"] for r in rows[stub]]),
                          "every_picture_shown": all(min(r["frames_shown"]) >= r["frames_sent"]
                                                     for r in rows[stub])}))

if __name__ == "__main__":
    main()
