#!/usr/bin/python3
"""Mirroring senders against the whole receiver (ReceiverStub): pairing, a mirroring stream
set up over RTSP and encrypted H.264 on the mirroring data port, shown in the receiver's
window as the stub reads it back from the canvas.

    mirror_receiver_peer.py STUB

Each sender speaks from its own loopback address (127.0.0.2 and up). The clip is made by
ffmpeg at test time. Exit status 0 when every case passes.
"""
import hashlib
import os
import socket
import struct
import subprocess
import sys
import tempfile
import time

from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

from mirror_sender_lib import (AESIV, HOST, SESSION_KEY, WAIT, Conn, Crowd, Pairing, Stub, of, p99, plist_body,
                               setup_plist, verify)
from peer_cases import run_cases, verdict


# ---- the clip -----------------------------------------------------------------------------


def nal_units(data):
    """The NAL units of an Annex B stream, without their start codes."""
    starts, i = [], 0
    while True:
        i = data.find(b"\x00\x00\x01", i)
        if i < 0:
            break
        starts.append(i + 3)
        i += 3
    units = []
    for n, s in enumerate(starts):
        end = starts[n + 1] - 3 if n + 1 < len(starts) else len(data)
        units.append(data[s:end].rstrip(b"\x00") if n + 1 < len(starts) else data[s:end])
    return units


class Clip:
    """A testsrc clip without B-frames as a mirroring sender sends it: the decoder
    configuration record and one payload of length-prefixed NAL units per picture."""

    def __init__(self, folder, size="320x240", frames=30, rate=30):
        path = os.path.join(folder, f"clip-{size}-{frames}.h264")
        subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                        f"testsrc=size={size}:rate={rate}", "-frames:v", str(frames), "-c:v", "libx264",
                        "-bf", "0", "-g", "1000", "-x264-params", "aud=1", "-pix_fmt", "yuv420p", "-f", "h264",
                        path], check=True, timeout=300)
        self.path = path
        self.width, self.height = (int(x) for x in size.split("x"))
        sps = pps = None
        self.frames, current = [], []
        for nal in nal_units(open(path, "rb").read()):
            kind = nal[0] & 0x1F
            if kind == 9:
                if current:
                    self.frames.append(b"".join(current))
                current = []
            elif kind == 7:
                sps = sps or nal
            elif kind == 8:
                pps = pps or nal
            else:
                current.append(struct.pack(">I", len(nal)) + nal)
        if current:
            self.frames.append(b"".join(current))
        assert len(self.frames) == frames, len(self.frames)
        self.record = (bytes([1, sps[1], sps[2], sps[3], 0xFF, 0xE1]) + struct.pack(">H", len(sps)) + sps +
                       b"\x01" + struct.pack(">H", len(pps)) + pps)


# ---- a sender -----------------------------------------------------------------------------


def connect_from(address, port):
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.settimeout(WAIT)
    s.bind((address, 0))
    s.connect((HOST, port))
    return s


class Sender:
    def __init__(self, st, address, stream_id=1):
        self.st, self.address, self.stream_id = st, address, stream_id
        self.rtsp = Conn.__new__(Conn)
        self.rtsp.s, self.rtsp.proto, self.rtsp.cseq, self.rtsp.rest = (
            connect_from(address, st.ports["raop"]), "RTSP/1.0", 0, b"")
        self.data = None

    def pair(self):
        p = Pairing()
        status, _, body = verify(self.rtsp, p.step1())
        assert status.endswith("200 OK"), status
        p.check(body, bytes.fromhex(self.st.ports["pk"]))
        status, _, _ = verify(self.rtsp, p.step2())
        assert status.endswith("200 OK"), status

    def setup_mirror(self):
        _, reply = setup_plist(self.rtsp, plist_body(eiv=AESIV, ekey=bytes(72),
                                                     streams=[{"type": 110, "streamConnectionID": self.stream_id}]))
        assert reply["streams"][0]["dataPort"] == self.st.ports["mirror"], reply
        label = str(self.stream_id).encode()
        key = hashlib.sha512(b"AirPlayStreamKey" + label + SESSION_KEY).digest()[:16]
        iv = hashlib.sha512(b"AirPlayStreamIV" + label + SESSION_KEY).digest()[:16]
        self.ctr = Cipher(algorithms.AES(key), modes.CTR(iv)).encryptor()
        self.data = connect_from(self.address, self.st.ports["mirror"])

    def send_codec(self, clip):
        self.data.sendall(struct.pack("<IB", len(clip.record), 1) + bytes(123) + clip.record)

    def send_frames(self, clip, frames):
        for f in frames:
            self.data.sendall(struct.pack("<IB", len(f), 0) + bytes(123) + self.ctr.update(f))

    def close(self):
        if self.data:
            self.data.close()
        self.rtsp.close()


# ---- what the stub showed -----------------------------------------------------------------


def passes(events):
    return of(events, "pass")


def tiles_of(event):
    return {t["key"]: t for t in event["tiles"]}


def wait_pass(st, pred, what):
    """The first pass since the mark for which pred holds."""
    ev = st.wait(lambda e: any(pred(p) for p in passes(e)), what)
    return next(p for p in passes(ev) if pred(p))


def refused(address, port):
    """True when the receiver closes a new connection from the address at once."""
    s = connect_from(address, port)
    try:
        s.settimeout(WAIT)
        return s.recv(1) == b""
    except ConnectionResetError:
        return True
    finally:
        s.close()


def stays_open(address, port, seconds=1.5):
    s = connect_from(address, port)
    try:
        s.settimeout(seconds)
        try:
            return s.recv(1) != b""
        except socket.timeout:
            return True
        except ConnectionResetError:
            return False
    finally:
        s.close()


# ---- cases --------------------------------------------------------------------------------


def case_paired_sender_mirrors_every_frame(st, env):
    clip = env["clip"]
    s = Sender(st, "127.0.0.2", stream_id=7)
    s.pair()
    s.setup_mirror()
    st.mark()
    s.send_codec(clip)
    s.send_frames(clip, clip.frames)
    last = wait_pass(st, lambda p: tiles_of(p).get("127.0.0.2", {}).get("shown") == len(clip.frames),
                     "every frame shown")
    t = tiles_of(last)["127.0.0.2"]
    # One sender fills the screen: a 4:3 picture 1440 x 1080, centred, under its name.
    assert (last["w"], last["h"]) == (1920, 1080), last
    assert (t["picW"], t["picH"]) == (clip.width, clip.height), t
    assert (t["x"], t["y"], t["w"], t["h"]) == (240, 0, 1440, 1080), t
    assert t["lit"] > 0.5 and t["name"] == "学生 2", t
    s.close()


def case_six_tiled_seventh_refused_loss_frees_drop_holds_off(st, env):
    clip = env["clip"]
    senders = []
    st.mark()
    for n in range(2, 8):
        s = Sender(st, f"127.0.0.{n}", stream_id=n)
        s.setup_mirror()
        s.send_codec(clip)
        s.send_frames(clip, clip.frames[:3])
        senders.append(s)
    keys = [f"127.0.0.{n}" for n in range(2, 8)]
    six = wait_pass(st, lambda p: sorted(tiles_of(p)) == keys, "six tiles")
    for i, key in enumerate(keys):
        t = tiles_of(six)[key]
        # 2 rows of 3 tiles of 640 x 540, each 4:3 picture 640 x 480 centred in its tile.
        assert (t["x"], t["y"], t["w"], t["h"]) == ((i % 3) * 640, (i // 3) * 540 + 30, 640, 480), (key, t)
    assert [t["key"] for t in six["tiles"]] == keys, six  # the address texts' order

    # The seventh is refused on the RTSP port, so it has no set-up the data port would serve.
    assert refused("127.0.0.8", st.ports["raop"]), "the seventh sender was served"
    assert refused("127.0.0.8", st.ports["mirror"]), "the seventh sender's data connection was served"
    st.mark()
    senders[1].send_frames(clip, clip.frames[3:5])
    p = wait_pass(st, lambda p: tiles_of(p).get("127.0.0.3", {}).get("shown", 0) >= 5, "more pictures")
    assert "127.0.0.8" not in tiles_of(p), p

    # A lost connection frees its tile.
    senders[0].close()
    time.sleep(0.5)
    st.mark()
    senders[1].send_frames(clip, clip.frames[5:7])
    wait_pass(st, lambda p: sorted(tiles_of(p)) == keys[1:], "five tiles")

    # A click on the close picture drops every sender; for 3 s nobody is served.
    st.proc.stdin.write("click 1919 0\n")
    st.proc.stdin.flush()
    for s in senders[1:]:
        assert s.rtsp.closed(), "a sender outlived the drop"
    dropped = time.time()
    during = refused("127.0.0.9", st.ports["raop"])
    if time.time() - dropped < 2.5:  # else the machine was too slow to tell
        assert during, "served during the hold-off"
    # The hold-off runs 3 s from the end of the drop, which takes the receiver a second.
    time.sleep(max(0.0, dropped + 4.5 - time.time()))
    assert stays_open("127.0.0.9", st.ports["raop"]), "refused after the hold-off"
    for s in senders[1:]:
        s.close()


def case_idle_connections_leave_room_for_a_sender(st, env):
    """30 connections that never send on each of the RTSP, HTTP and mirroring data ports (ten
    used to fill a port for good): a sender still pairs, sets up and mirrors."""
    clip = env["clip"]
    idle = [connect_from("127.0.0.20", st.ports[name]) for name in ("raop", "airplay", "mirror") for _ in range(30)]
    s = None
    try:
        s = Sender(st, "127.0.0.10", stream_id=10)
        s.pair()
        s.setup_mirror()
        st.mark()
        s.send_codec(clip)
        s.send_frames(clip, clip.frames[:5])
        wait_pass(st, lambda p: tiles_of(p).get("127.0.0.10", {}).get("shown", 0) >= 5, "the sender's pictures")
    finally:
        if s:
            s.close()
        for c in idle:
            c.close()


# The receiver's four ports and what a keep-alive crowd sends on each.
CROWD_PORTS = [("raop", "text"), ("airplay", "text"), ("mirror", "mirror"), ("side", "text")]


def http_ask(address, port, url):
    c = Conn.__new__(Conn)
    c.s, c.proto, c.cseq, c.rest = connect_from(address, port), "HTTP/1.1", 0, b""
    try:
        status, _, _ = c.ask("GET", url)
        assert status.endswith("200 OK"), status
    finally:
        c.close()


def crowd_of_a_set_up_sender(st, address, most=120):
    """A sender at `address` that set up a mirroring stream (so the data ports serve the
    address), and 12 keep-alive connections from the same address on each port."""
    anchor = Sender(st, address, stream_id=99)
    anchor.setup_mirror()
    return anchor, [Crowd(address, st.ports[name], kind, count=12, period=1.0, most=most)
                    for name, kind in CROWD_PORTS]


def case_keep_alive_crowd_leaves_room_for_new_senders(st, env):
    """12 connections on each port from one address that set up a stream, each sending a
    request, a blank line or an empty mirror packet and reconnecting when closed (7100 used
    to take nobody for 40 s): 20 of 20 new senders from another address pair, set up and open
    their data connection, and a sender mirrors."""
    clip = env["clip"]
    anchor, crowds = crowd_of_a_set_up_sender(st, "127.0.0.20")
    took = []
    try:
        time.sleep(1.5)
        for n in range(20):
            start = time.time()
            s = Sender(st, "127.0.0.3", stream_id=100 + n)
            s.pair()
            s.setup_mirror()
            s.send_codec(clip)
            http_ask("127.0.0.3", st.ports["airplay"], "/server-info")
            http_ask("127.0.0.3", st.ports["side"], "/server-info")
            took.append(time.time() - start)
            s.close()
        # One address's streams share one key: a fresh sender mirrors, so no closing one of
        # the 20 can take its stream's key away.
        s = Sender(st, "127.0.0.5", stream_id=50)
        s.pair()
        s.setup_mirror()
        st.mark()
        s.send_codec(clip)
        s.send_frames(clip, clip.frames[:5])
        wait_pass(st, lambda p: tiles_of(p).get("127.0.0.5", {}).get("shown", 0) >= 5, "a sender's pictures")
        s.close()
    finally:
        for c in crowds:
            c.stop()
        anchor.close()
    print(f"20 new senders beside crowds of 12 on 4 ports: handshake p99 {p99(took) * 1000:.1f} ms, "
          f"median {sorted(took)[len(took) // 2] * 1000:.1f} ms, max {max(took) * 1000:.1f} ms; "
          f"crowd connects {[c.reconnects for c in crowds]}", flush=True)


def case_paired_sender_quiet_for_30_s_keeps_its_connections(st, env):
    """A paired sender with a mirroring stream says nothing for 30 s while 20 newcomers from 20
    addresses arrive on every port and send blank lines or empty packets (a sender quiet for
    5 s used to give way to them): both its connections still work."""
    clip = env["clip"]
    s = Sender(st, "127.0.0.4", stream_id=40)
    newcomers = []
    try:
        s.pair()
        s.setup_mirror()
        st.mark()
        s.send_codec(clip)
        s.send_frames(clip, clip.frames[:3])
        wait_pass(st, lambda p: tiles_of(p).get("127.0.0.4", {}).get("shown", 0) >= 3, "the sender's pictures")
        start = time.time()
        for n in range(20):
            for name, kind in CROWD_PORTS:
                c = connect_from(f"127.0.0.{60 + n}", st.ports[name])
                newcomers.append(c)
                try:
                    c.sendall(b"\r\n" if kind == "text" else struct.pack("<IB", 0, 0) + bytes(123))
                except OSError:
                    assert name in ("mirror", "side"), name  # no set-up: the data ports refuse them
            time.sleep(max(0.0, start + 1.5 * (n + 1) - time.time()))
        assert time.time() - start >= 30
        status, _, _ = s.rtsp.ask("OPTIONS", "*")
        assert status.endswith("200 OK"), status
        st.mark()
        s.send_frames(clip, clip.frames[3:6])
        wait_pass(st, lambda p: tiles_of(p).get("127.0.0.4", {}).get("shown", 0) >= 6, "pictures after the quiet")
    finally:
        s.close()
        for c in newcomers:
            c.close()


# Who each port serves. The receiver allows 127.0.0.30 to 127.0.0.33 only; each row prepares
# an address (nothing, an RTSP connection that set up a stream, or a pairing on the HTTP port)
# and says whether a new connection from it is served on each port.
PORT_RULES = [
    # address, preparation, ports served (the rest refuse it at once)
    ("127.0.0.40", None, []),                             # not allowed: no port at all
    ("127.0.0.40", "setup", []),                          # its set-up is refused with it
    ("127.0.0.30", None, ["raop", "airplay"]),            # allowed, nothing set up: no data ports
    ("127.0.0.31", "setup", ["raop", "airplay", "mirror", "side"]),
    ("127.0.0.32", "http-pairing", ["raop", "airplay", "mirror", "side"]),
    ("127.0.0.33", "setup-then-close", ["raop", "airplay"]),  # the set-up ended with its connection
]


def prepare(st, address, how):
    """What the row's address did before: (the connection that must stay open, the stream's
    cipher), each None when there is none."""
    if how in ("setup", "setup-then-close"):
        try:
            s = Sender(st, address, stream_id=5)
            setup_plist(s.rtsp, plist_body(eiv=AESIV, ekey=bytes(72), streams=[{"type": 110, "streamConnectionID": 5}]))
        except (AssertionError, OSError):
            return None, None  # refused, as a sender the host does not allow is
        key = hashlib.sha512(b"AirPlayStreamKey5" + SESSION_KEY).digest()[:16]
        iv = hashlib.sha512(b"AirPlayStreamIV5" + SESSION_KEY).digest()[:16]
        ctr = Cipher(algorithms.AES(key), modes.CTR(iv)).encryptor()
        if how == "setup-then-close":
            s.rtsp.close()
            # The RTSP server has seen the close once it answers a second request on a new
            # connection: that request is read in a later pass than the close.
            c = Conn.__new__(Conn)
            c.s, c.proto, c.cseq, c.rest = connect_from(address, st.ports["raop"]), "RTSP/1.0", 0, b""
            for _ in range(2):
                status, _, _ = c.ask("OPTIONS", "*")
                assert status.endswith("200 OK"), status
            c.close()
            return None, None
        return s.rtsp, ctr
    if how == "http-pairing":
        c = Conn.__new__(Conn)
        c.s, c.proto, c.cseq, c.rest = connect_from(address, st.ports["airplay"]), "HTTP/1.1", 0, b""
        p = Pairing()
        status, _, body = verify(c, p.step1())
        assert status.endswith("200 OK"), status
        p.check(body, bytes.fromhex(st.ports["pk"]))
        status, headers, _ = verify(c, p.step2())
        assert status.endswith("200 OK") and "Connection" not in dict(headers), (status, headers)
        return c, None
    return None, None


def closes(st, address, name):
    """True when the receiver closes a new connection from the address instead of serving it:
    a request on a text port is not answered, and an empty packet on the data port (after
    which a served connection waits for the next one, however long) ends it."""
    c = connect_from(address, st.ports[name])
    try:
        if name == "mirror":
            c.sendall(struct.pack("<IB", 0, 0) + bytes(123))
        else:
            proto = "RTSP/1.0" if name == "raop" else "HTTP/1.1"
            c.sendall(f"OPTIONS * {proto}\r\nCSeq: 1\r\n\r\n".encode())
        return c.recv(65536) == b""
    except (ConnectionResetError, BrokenPipeError):
        return True
    except socket.timeout:
        return False
    finally:
        c.close()


def serves(st, address, name, clip, ctr):
    """True when a new connection from the address is served: a request on a text port is
    answered; on the data port the stream's pictures make the address's tile."""
    c = connect_from(address, st.ports[name])
    try:
        if name != "mirror":
            proto = "RTSP/1.0" if name == "raop" else "HTTP/1.1"
            c.sendall(f"OPTIONS * {proto}\r\nCSeq: 1\r\n\r\n".encode())
            return c.recv(65536).startswith(proto.encode() + b" 200")
        st.mark()
        c.sendall(struct.pack("<IB", len(clip.record), 1) + bytes(123) + clip.record)
        for f in clip.frames[:3]:
            c.sendall(struct.pack("<IB", len(f), 0) + bytes(123) + (ctr.update(f) if ctr else f))
        wait_pass(st, lambda p: tiles_of(p).get(address, {}).get("shown", 0) >= 3, f"{address}'s pictures")
        return True
    except (OSError, AssertionError):
        return False
    finally:
        c.close()


def case_ports_serve_allowed_and_set_up_senders(st, env):
    """Port 7000 admits whom 5000 admits (the host's allow list); the mirroring data and side
    ports serve only an address that holds a set-up control connection (7000, 7100 and 55556
    used to take any address)."""
    allowed = Stub(st.path, "--allow", "127.0.0.30,127.0.0.31,127.0.0.32,127.0.0.33")
    wrong = []
    try:
        for address, how, served in PORT_RULES:
            held, ctr = prepare(allowed, address, how)
            try:
                # The data port first: any connection of the address that ends takes the
                # stream's key with it.
                for name in ("mirror", "side", "raop", "airplay"):
                    ok = (serves(allowed, address, name, env["clip"], ctr) if name in served else
                          closes(allowed, address, name))
                    if not ok:
                        wrong.append((address, how, name, "refused" if name in served else "served"))
            finally:
                if held:
                    held.close()
    finally:
        code = allowed.stop()
    assert not wrong, wrong
    assert code == 0, f"the allow-list receiver ended with {code}"


CASES = [
    case_paired_sender_mirrors_every_frame,
    case_six_tiled_seventh_refused_loss_frees_drop_holds_off,
    case_idle_connections_leave_room_for_a_sender,
    case_keep_alive_crowd_leaves_room_for_new_senders,
    case_paired_sender_quiet_for_30_s_keeps_its_connections,
    case_ports_serve_allowed_and_set_up_senders,
]


def main():
    path = sys.argv[1]
    only = sys.argv[2:]
    with tempfile.TemporaryDirectory() as folder:
        env = {"clip": Clip(folder)}
        st = Stub(path)
        failed = []
        try:
            assert st.ports["problems"] == [], st.ports
            run_cases(CASES, (st, env), failed, only)
        finally:
            code = st.stop()
        return verdict(failed, code)


if __name__ == "__main__":
    sys.exit(main())
