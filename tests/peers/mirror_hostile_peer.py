#!/usr/bin/python3
"""A hostile sender against the whole receiver (ReceiverStub) while a real sender mirrors: the
inputs of the mirroring fuzz corpora go to every port, the way each parser meets them on the
wire. The receiver must stay up and the real sender's pictures must keep coming.

    mirror_hostile_peer.py STUB CORPORA_DIR

The hostile sender speaks from 127.0.0.3, the real one from 127.0.0.2. Exit status 0 when the
case passes.
"""
import os
import socket
import struct
import sys
import tempfile
import threading
import time

from mirror_receiver_peer import Clip, Sender, connect_from, tiles_of, wait_pass
from mirror_sender_lib import BPLIST, WAIT, Conn, Stub, sdp
from peer_cases import run_cases, verdict

HOSTILE = "127.0.0.3"


def corpus(root, name):
    folder = os.path.join(root, name, "corpus")
    return [open(os.path.join(folder, f), "rb").read() for f in sorted(os.listdir(folder))]


def pieces(data):
    """A fuzz input of the pairing and set-up targets: (selector, body) pairs."""
    while data:
        length = data[1] << 8 | data[2] if len(data) >= 3 else 0
        head = min(3, len(data))
        yield data[0], data[head:head + length]
        data = data[head + length:]


def interleaved(channel, payload):
    payload = payload[:0xFFFF]
    return b"$" + bytes([channel]) + struct.pack(">H", len(payload)) + payload


def mirror_packet(kind, payload):
    return struct.pack("<IB", len(payload), kind) + bytes(123) + payload


class Hostile:
    """One connection at a time from the hostile address; a connection the receiver closes is
    opened again for the next input."""

    def __init__(self, st, port, proto="RTSP/1.0"):
        self.st, self.port, self.proto = st, port, proto
        self.c = None

    def request(self, method, url, headers=(), body=b""):
        for _ in range(2):
            if self.c is None:
                self.c = Conn.__new__(Conn)
                self.c.s, self.c.proto, self.c.cseq, self.c.rest = (
                    connect_from(HOSTILE, self.st.ports[self.port]), self.proto, 0, b"")
            try:
                self.c.send(method, url, headers, body, cseq=self.proto.startswith("RTSP"))
                self.c.s.settimeout(2)
                try:
                    # The answer, if one comes; its contents do not matter.
                    if not self.c.s.recv(65536):
                        self.close()
                except socket.timeout:
                    pass
                return
            except OSError:
                self.close()

    def raw(self, data):
        s = connect_from(HOSTILE, self.st.ports[self.port])
        try:
            s.sendall(data)
            s.settimeout(0.2)
            try:
                s.recv(65536)
            except (socket.timeout, ConnectionResetError):
                pass
        except OSError:
            pass
        finally:
            s.close()

    def close(self):
        if self.c:
            self.c.close()
            self.c = None


def attack(st, root):
    """Every input of the corpora, as its parser meets it on the wire."""
    raop, http = Hostile(st, "raop"), Hostile(st, "airplay", "HTTP/1.1")
    for data in corpus(root, "mirror_request"):
        raop.raw(data[1:])
        http.raw(data[1:])
    for data in corpus(root, "mirror_sdp"):
        raop.request("ANNOUNCE", "rtsp://127.0.0.1/1", [("Content-Type", "application/sdp")], data)
    for data in corpus(root, "mirror_plist"):
        which = data[0] % 3 if data else 0
        if which == 2:
            http.request("POST", "/play", [("Content-Type", BPLIST)], data[1:])
        else:
            raop.request("SETUP" if which == 0 else "TEARDOWN", "rtsp://127.0.0.1/1",
                         [("Content-Type", BPLIST)], data[1:])
    for data in corpus(root, "mirror_pairing"):
        for selector, body in pieces(data):
            which = selector % 3
            target, url = (raop, "/pair-setup") if which == 0 else (raop, "/pair-verify") if which == 1 else (
                http, "/pair-verify")
            target.request("POST", url, [("Content-Type", "application/octet-stream")], body)
    setups = {0: ("ANNOUNCE", "application/sdp"), 1: ("SETUP", BPLIST), 3: ("RECORD", None),
              5: ("SET_PARAMETER", "text/parameters"), 6: ("TEARDOWN", BPLIST)}
    for data in corpus(root, "mirror_setup"):
        for selector, body in pieces(data):
            kind = selector % 7
            text = body.replace(b"\r", b" ").replace(b"\n", b" ").decode("latin-1")
            if kind == 2:
                raop.request("SETUP", "rtsp://127.0.0.1/1", [("Transport", text)])
            elif kind == 4:
                raop.request("FLUSH", "rtsp://127.0.0.1/1", [("RTP-Info", text)])
            else:
                method, content = setups[kind]
                raop.request(method, "rtsp://127.0.0.1/1", [("Content-Type", content)] if content else [], body)
    # Video payloads as the mirroring data port, and as "$" frames on both text ports, carry them.
    data_port = connect_from(HOSTILE, st.ports["mirror"])
    try:
        for data in corpus(root, "mirror_channel"):
            kind = [0, 1, 0][data[0] % 3] if data else 0
            data_port.sendall(mirror_packet(kind, data[1:]))
            raop.raw(interleaved(data[0] & 1 if data else 0, data[1:]))
            http.raw(interleaved(data[0] & 1 if data else 0, data[1:]))
    except OSError:
        pass  # closed by the receiver: what it refuses is its own business
    finally:
        data_port.close()
    # Audio packets on the data port of an audio stream the hostile sender set up.
    audio = Conn.__new__(Conn)
    audio.s, audio.proto, audio.cseq, audio.rest = connect_from(HOSTILE, st.ports["raop"]), "RTSP/1.0", 0, b""
    try:
        audio.ask("ANNOUNCE", "rtsp://127.0.0.1/1", [("Content-Type", "application/sdp")], sdp())
        status, headers, _ = audio.ask("SETUP", "rtsp://127.0.0.1/1",
                                       [("Transport", "RTP/AVP/UDP;unicast;mode=record;control_port=9;timing_port=9")])
        port = next((int(p.split("=")[1]) for n, v in headers if n.lower() == "transport"
                     for p in v.split(";") if p.startswith("server_port=")), 0)
        if port:
            with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as u:
                u.bind((HOSTILE, 0))
                for data in corpus(root, "mirror_audio"):
                    rest = data[1:]
                    while len(rest) >= 2:
                        length = min(rest[0] << 8 | rest[1], len(rest) - 2)
                        u.sendto(rest[2:2 + length], (HOSTILE, port))
                        rest = rest[2 + length:]
    except (OSError, AssertionError):
        pass
    finally:
        audio.close()
    raop.close()
    http.close()


def case_hostile_packets_leave_the_host_up_and_the_other_sender_playing(st, env):
    clip = env["clip"]
    s = Sender(st, "127.0.0.2", stream_id=3)
    s.pair()
    s.setup_mirror()
    s.send_codec(clip)
    stop = threading.Event()

    def play():
        """The real sender mirrors the clip at its rate, over and over, until told to stop."""
        while not stop.is_set():
            for f in clip.frames:
                if stop.is_set():
                    break
                s.send_frames(clip, [f])
                time.sleep(1 / 30)

    player = threading.Thread(target=play)
    player.start()
    try:
        wait_pass(st, lambda p: tiles_of(p).get("127.0.0.2", {}).get("shown", 0) > 0, "the sender's pictures")
        attack(st, env["corpora"])
        assert st.proc.poll() is None, "the receiver ended"
        # Pictures keep coming for the real sender after the barrage.
        st.mark()
        wait_pass(st, lambda p: "127.0.0.2" in tiles_of(p), "a pass with the sender")
        before = max(tiles_of(p)["127.0.0.2"]["shown"] for p in st.since() if p.get("e") == "pass"
                     and "127.0.0.2" in tiles_of(p))
        wait_pass(st, lambda p: tiles_of(p).get("127.0.0.2", {}).get("shown", 0) >= before + 10,
                  "ten more of the sender's pictures")
        # And the RTSP port still answers a newcomer.
        c = Conn(st.ports["raop"])
        status, _, _ = c.ask("OPTIONS", "*")
        c.close()
        assert status.endswith("200 OK"), status
    finally:
        stop.set()
        player.join(WAIT)
        s.close()


CASES = [case_hostile_packets_leave_the_host_up_and_the_other_sender_playing]


def main():
    path, corpora = sys.argv[1], sys.argv[2]
    with tempfile.TemporaryDirectory() as folder:
        env = {"clip": Clip(folder), "corpora": corpora}
        st = Stub(path)
        failed = []
        try:
            run_cases(CASES, (st, env), failed)
        finally:
            code = st.stop()
        return verdict(failed, code)


if __name__ == "__main__":
    sys.exit(main())
