#!/usr/bin/python3
"""Mirroring benchmark: a sender mirrors a 1920x1080 60 fps H.264 clip (no B-frames) in real
time to the whole receiver (ReceiverStub on SDL's offscreen driver), pictures decoded, scaled
and presented. Reports the receiver's CPU seconds (user+sys of its process, start-up left out)
against those of `ffmpeg -threads 1 -i clip -f null -` (the receiver decodes on one thread too)
on the same clip in the same run, and the pictures presented against those sent:
  /usr/bin/python3 bench/media/mirror_bench.py build/tests/ReceiverStub [SECONDS]
Without a GPU, SDL's offscreen driver renders through Mesa's llvmpipe; with SDL_RENDER_DRIVER=software
SDL_FRAMEBUFFER_ACCELERATION=0 in the environment it converts and copies the canvas itself.
"""
import json
import os
import resource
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


def main():
    stub_path = sys.argv[1]
    seconds = int(sys.argv[2]) if len(sys.argv) > 2 else 10
    os.environ.update(OMX_PORT_5000="0", OMX_PORT_7000="0", SDL_VIDEODRIVER="offscreen", SDL_AUDIODRIVER="dummy",
                      DBUS_SYSTEM_BUS_ADDRESS="unix:path=/nonexistent/omx-no-bus")
    double = os.path.join(os.path.dirname(stub_path), "libomx_dnssd_double.so")
    if os.path.exists(double):
        os.environ["OMX_DNSSD_LIBRARY"] = double
    with tempfile.TemporaryDirectory() as folder:
        clip = Clip(folder, size="1920x1080", frames=60 * seconds, rate=60)

        # The reference: the CLI decoding the same clip on one thread, nothing shown.
        before = resource.getrusage(resource.RUSAGE_CHILDREN)
        subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-threads", "1", "-i", clip.path, "-f", "null", "-"],
                       check=True)
        after = resource.getrusage(resource.RUSAGE_CHILDREN)
        reference = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)

        st = Stub(stub_path, "--quiet")
        start_cpu = cpu_seconds(st.proc.pid)
        s = Sender(st, "127.0.0.2")
        s.setup_mirror()
        s.send_codec(clip)
        begin = time.monotonic()
        for i, f in enumerate(clip.frames):
            s.send_frames(clip, [f])
            delay = begin + (i + 1) / 60 - time.monotonic()
            if delay > 0:
                time.sleep(delay)
        sent_for = time.monotonic() - begin
        deadline = time.monotonic() + 10
        shown = 0
        while time.monotonic() < deadline:
            passes = of(st.since(), "pass")
            shown = passes[-1]["shown"] if passes else 0
            if shown >= len(clip.frames):
                break
            time.sleep(0.2)
        receiver = cpu_seconds(st.proc.pid) - start_cpu
        s.close()
        st.stop()
    print(json.dumps({"clip": "1920x1080@60, %d frames, no B-frames" % len(clip.frames),
                      "sent_in_s": round(sent_for, 2), "frames_sent": len(clip.frames), "frames_presented": shown,
                      "receiver_cpu_s": round(receiver, 2), "ffmpeg_cpu_s": round(reference, 2),
                      "cpu_ratio": round(receiver / reference, 2) if reference > 0 else None}))


if __name__ == "__main__":
    main()
