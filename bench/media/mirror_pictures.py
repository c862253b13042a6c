#!/usr/bin/python3
"""The mirroring window's pictures from two receivers (two builds of ReceiverStub), pixel for
pixel: the same senders and clips through both, the last presented canvas of each scene saved
and compared. Outside the pictures (names, close corner, black bands) every pixel must match;
inside them the largest and the mean difference per channel are reported.
  /usr/bin/python3 bench/media/mirror_pictures.py BEFORE_STUB AFTER_STUB [PROGRAM_FOLDER]
PROGRAM_FOLDER holds Close.png (a build's bin/); the stubs run there, so they find it.
"""
import json
import os
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "peers"))

from mirror_receiver_peer import Clip, Sender, passes, tiles_of  # noqa: E402
from mirror_sender_lib import Stub  # noqa: E402

# name: (clip size, number of senders, clicks after the pictures)
SCENES = {
    "one_4x3": ("320x240", 1, []),
    "one_16x9_full": ("1920x1080", 1, []),
    "three_tiles": ("320x240", 3, []),
    "two_zoomed": ("320x240", 2, [(1400, 540)]),
}


def read_ppm(path):
    data = open(path, "rb").read()
    head, rest = data.split(b"\n", 3)[:3], data.split(b"\n", 3)[3]
    w, h = (int(x) for x in head[1].split())
    return w, h, rest


def run_scene(stub_path, folder, clip, senders, clicks, out):
    st = Stub(stub_path)
    try:
        ss = []
        # With clicks, the last picture comes after them, so the new view gets drawn.
        first = clip.frames[:-1] if clicks else clip.frames
        for n in range(senders):
            s = Sender(st, f"127.0.0.{n + 2}", stream_id=n + 2)
            s.setup_mirror()
            s.send_codec(clip)
            s.send_frames(clip, first)
            ss.append(s)
        keys = [f"127.0.0.{n + 2}" for n in range(senders)]
        want = len(first)
        st.wait(lambda e: any(sorted(tiles_of(p)) == keys and all(t["shown"] >= want for t in p["tiles"])
                              for p in passes(e)), "every picture")
        for x, y in clicks:
            st.proc.stdin.write(f"click {x} {y}\n")
            st.proc.stdin.flush()
            time.sleep(0.5)
        if clicks:
            st.mark()
            ss[-1].send_frames(clip, clip.frames[-1:])
            st.wait(lambda e: len(passes(e)) > 0, "a pass after the clicks")
        time.sleep(0.5)
        st.mark()
        st.proc.stdin.write(f"save {out}\n")
        st.proc.stdin.flush()
        st.wait(lambda e: any(x.get("e") == "saved" for x in e), "saved")
        last = [p for p in passes(st.events) if "tiles" in p][-1]
        for s in ss:
            s.close()
        return last
    finally:
        st.stop()


def compare(a, b, rects):
    wa, ha, pa = read_ppm(a)
    wb, hb, pb = read_ppm(b)
    if (wa, ha) != (wb, hb):
        return {"size_before": [wa, ha], "size_after": [wb, hb]}
    inside = bytearray(wa * ha)
    for x, y, w, h in rects:
        for yy in range(max(0, y), min(ha, y + h)):
            inside[yy * wa + max(0, x):yy * wa + min(wa, x + w)] = b"\x01" * (min(wa, x + w) - max(0, x))
    outside_diff, inside_max, inside_sum, inside_n, inside_over8 = 0, 0, 0, 0, 0
    for i in range(wa * ha):
        da = pa[i * 3:i * 3 + 3]
        db = pb[i * 3:i * 3 + 3]
        if inside[i]:
            d = max(abs(da[0] - db[0]), abs(da[1] - db[1]), abs(da[2] - db[2]))
            inside_max = max(inside_max, d)
            inside_sum += abs(da[0] - db[0]) + abs(da[1] - db[1]) + abs(da[2] - db[2])
            inside_n += 3
            inside_over8 += d > 8
        elif da != db:
            outside_diff += 1
    return {"w": wa, "h": ha, "outside_pixels_differing": outside_diff, "picture_max_diff": inside_max,
            "picture_mean_diff": round(inside_sum / inside_n, 3) if inside_n else None,
            "picture_pixels_over_8": inside_over8}


def main():
    before, after = sys.argv[1], sys.argv[2]
    program = sys.argv[3] if len(sys.argv) > 3 else os.path.join(os.path.dirname(after), "..", "bin")
    os.environ.update(OMX_PORT_5000="0", OMX_PORT_7000="0", SDL_VIDEODRIVER="offscreen", SDL_AUDIODRIVER="dummy",
                      DBUS_SYSTEM_BUS_ADDRESS="unix:path=/nonexistent/omx-no-bus")
    double = os.path.join(os.path.dirname(os.path.abspath(after)), "libomx_dnssd_double.so")
    if os.path.exists(double):
        os.environ["OMX_DNSSD_LIBRARY"] = double
    before, after = os.path.abspath(before), os.path.abspath(after)
    os.chdir(program)
    results = {}
    with tempfile.TemporaryDirectory() as folder:
        clips = {}
        for name, (size, senders, clicks) in SCENES.items():
            if size not in clips:
                clips[size] = Clip(folder, size=size, frames=10, rate=30)
            outs = [os.path.join(folder, f"{name}-{which}.ppm") for which in ("before", "after")]
            last = None
            for stub, out in zip((before, after), outs):
                last = run_scene(stub, folder, clips[size], senders, clicks, out)
            rects = [(t["x"], t["y"], t["w"], t["h"]) for t in last["tiles"]]
            results[name] = compare(*outs, rects)
            print(json.dumps({name: results[name]}), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
