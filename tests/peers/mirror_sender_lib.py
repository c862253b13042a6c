"""The pieces of a mirroring sender that mirror_sender_peer.py uses: the receiver stub and its
recorded events, RTSP/HTTP requests, property-list set-ups, ALAC audio packets and the
sender's side of pair-verify.
"""
import base64
import calendar
import hashlib
import json
import os
import plistlib
import re
import socket
import struct
import subprocess
import threading
import time

from cryptography.hazmat.primitives import serialization
from cryptography.hazmat.primitives.asymmetric.ed25519 import Ed25519PrivateKey, Ed25519PublicKey
from cryptography.hazmat.primitives.asymmetric.x25519 import X25519PrivateKey, X25519PublicKey
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

HOST = "127.0.0.1"
WAIT = 20.0  # generous bound for anything the receiver should do "soon"
BPLIST = "application/x-apple-binary-plist"
RAW = serialization.Encoding.Raw
SESSION_KEY = bytes(16)  # no exchange hands the receiver a session key: streams use zeros
AESIV = bytes(range(16, 32))
ALAC_FMTP = "96 352 0 16 40 10 14 2 255 0 0 44100"


# ---- the stub and its recorded events ---------------------------------------------------


class Stub:
    def __init__(self, path, *args):
        self.path = path
        env = dict(os.environ, OMX_PORT_7100="0", OMX_PORT_55556="0", OMX_PORT_55557="0")
        self.proc = subprocess.Popen([path, *args], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     text=True, env=env)
        self.events = []
        while True:  # the services log their start before the ports line
            line = json.loads(self.proc.stdout.readline() or '{"e": "eof"}')
            assert line.get("e") != "eof", "the stub ended before it listened"
            if "raop" in line:
                self.ports = line
                break
            self.events.append(line)
        self.seen = 0
        self.cond = threading.Condition()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            with self.cond:
                self.events.append(json.loads(line))
                self.cond.notify_all()

    def mark(self):
        with self.cond:
            self.seen = len(self.events)

    def since(self):
        with self.cond:
            return list(self.events[self.seen:])

    def wait(self, pred, what):
        deadline = time.time() + WAIT
        with self.cond:
            while True:
                new = self.events[self.seen:]
                if pred(new):
                    return new
                left = deadline - time.time()
                if left <= 0:
                    raise AssertionError(f"no {what} in {json.dumps(new)[-3000:]}")
                self.cond.wait(left)

    def wait_for(self, kind, count=1, what=None):
        return self.wait(lambda ev: len(of(ev, kind)) >= count, what or f"{count} x {kind}")

    def stop(self):
        self.proc.stdin.close()
        try:
            return self.proc.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            return "hung"


def of(events, kind):
    return [e for e in events if e.get("e") == kind]


def logs(events, text):
    return [e for e in events if e.get("e") == "log" and e["text"].startswith(text)]


# ---- requests ---------------------------------------------------------------------------


class Conn:
    def __init__(self, port, proto="RTSP/1.0"):
        self.s = socket.create_connection((HOST, port), timeout=WAIT)
        self.proto = proto
        self.cseq = 0
        self.rest = b""

    def close(self):
        self.s.close()

    def send(self, method, url, headers=(), body=b"", cseq=True):
        self.cseq += 1
        text = f"{method} {url} {self.proto}\r\n"
        if cseq and self.proto.startswith("RTSP"):
            text += f"CSeq: {self.cseq}\r\n"
        for n, v in headers:
            text += f"{n}: {v}\r\n"
        if body:
            text += f"Content-Length: {len(body)}\r\n"
        self.s.sendall(text.encode() + b"\r\n" + body)

    def response(self):
        """(status line, [(name, value)], body), or None when the receiver closed first."""
        data = self.rest
        while b"\r\n\r\n" not in data:
            chunk = self.s.recv(65536)
            if not chunk:
                return None
            data += chunk
        head, body = data.split(b"\r\n\r\n", 1)
        lines = head.decode("latin-1").split("\r\n")
        headers = [tuple(x.split(": ", 1)) for x in lines[1:] if x]
        length = int(dict(headers).get("Content-Length", "0"))
        while len(body) < length:
            chunk = self.s.recv(65536)
            assert chunk, "response cut short"
            body += chunk
        self.rest = body[length:]
        return lines[0], headers, body[:length]

    def ask(self, method, url, headers=(), body=b""):
        self.send(method, url, headers, body)
        r = self.response()
        assert r is not None, f"{method} {url}: closed instead of answering"
        return r

    def closed(self):
        self.s.settimeout(WAIT)
        try:
            while True:
                if not self.s.recv(65536):
                    return True
        except ConnectionResetError:
            return True
        except socket.timeout:
            return False

    def silent(self, seconds):
        self.s.settimeout(seconds)
        try:
            return not self.s.recv(65536) and False
        except socket.timeout:
            return True
        finally:
            self.s.settimeout(WAIT)


def names(headers):
    return [n for n, _ in headers]


def value(headers, name):
    return dict(headers).get(name)


def common_tail(status, headers, cseq):
    """Every RTSP reply ends its own headers with Server, CSeq and Date."""
    tail = [h for h in headers if h[0] != "Content-Length"][-3:]
    assert names(tail) == ["Server", "CSeq", "Date"], headers
    assert tail[0][1] == "AirTunes/150.33" and tail[1][1] == str(cseq), headers
    assert re.fullmatch(r"(Sun|Mon|Tue|Wed|Thu|Fri|Sat) (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) "
                        r"[ 123]\d \d\d:\d\d:\d\d \d{4}", tail[2][1]), tail[2][1]
    stamp = calendar.timegm(time.strptime(tail[2][1], "%a %b %d %H:%M:%S %Y"))
    assert abs(stamp - time.time()) < 300, f"Date {tail[2][1]} is not the current UTC time"


def plist_body(*, streams=None, **fields):
    d = dict(fields)
    if streams is not None:
        d["streams"] = streams
    return plistlib.dumps(d, fmt=plistlib.FMT_BINARY)


def setup_plist(c, body, agent=None):
    hs = [("Content-Type", BPLIST)] + ([("User-Agent", agent)] if agent else [])
    status, headers, data = c.ask("SETUP", "rtsp://127.0.0.1/1", hs, body)
    assert status == "RTSP/1.0 200 OK", status
    assert value(headers, "Content-Type") == BPLIST, headers
    return headers, (plistlib.loads(data) if data else None)


def sdp(connection=True, aesiv=True, fmtp=ALAC_FMTP, rtpmap="96 AppleLossless"):
    lines = ["v=0", "o=sender 1 0 IN IP4 127.0.0.1", "s=sender"]
    if connection:
        lines.append("c=IN IP4 127.0.0.1")
    lines += ["t=0 0", "m=audio 0 RTP/AVP 96", f"a=rtpmap:{rtpmap}", f"a=fmtp:{fmtp}"]
    if aesiv:
        lines.append("a=aesiv:" + base64.b64encode(AESIV).decode().rstrip("="))
    return ("\r\n".join(lines) + "\r\n").encode()


# ---- audio ------------------------------------------------------------------------------


class Sine:
    """ALAC packets from FFmpeg's own encoder and the source PCM they decode to."""

    def __init__(self, stub_path):
        out = subprocess.run([stub_path, "--alac-sine", "16", "24"], capture_output=True, text=True,
                             timeout=120, check=True)
        j = json.loads(out.stdout)
        self.packets = [bytes.fromhex(p) for p in j["packets"]]
        pcm = bytes.fromhex(j["pcm"])
        self.pcm = [pcm[i * 1408:(i + 1) * 1408] for i in range(len(self.packets))]


def cbc(payload, iv):
    whole = len(payload) // 16 * 16
    enc = Cipher(algorithms.AES(SESSION_KEY), modes.CBC(iv)).encryptor()
    return enc.update(payload[:whole]) + enc.finalize() + payload[whole:]


def rtp(seq, payload, iv=AESIV):
    return struct.pack(">BBHII", 0x80, 0x60, seq & 0xFFFF, seq * 352, 0x1234) + cbc(payload, iv)


def pcm_of(events):
    return [bytes.fromhex(e["pcm"]) for e in of(events, "audioData")]


# ---- pairing ----------------------------------------------------------------------------


class Pairing:
    """A sender's side of pair-verify: its own keys, the receiver's answer checked."""

    def __init__(self):
        self.sign = Ed25519PrivateKey.generate()
        self.eph = X25519PrivateKey.generate()
        self.eph_pub = self.eph.public_key().public_bytes(RAW, serialization.PublicFormat.Raw)
        self.sign_pub = self.sign.public_key().public_bytes(RAW, serialization.PublicFormat.Raw)

    def step1(self):
        return b"\x01\x00\x00\x00" + self.eph_pub + self.sign_pub

    def check(self, reply, announced_pk):
        assert len(reply) == 96, len(reply)
        self.server_pub = reply[:32]
        shared = self.eph.exchange(X25519PublicKey.from_public_bytes(self.server_pub))
        key = hashlib.sha512(b"Pair-Verify-AES-Key" + shared).digest()[:16]
        iv = hashlib.sha512(b"Pair-Verify-AES-IV" + shared).digest()[:16]
        self.ctr = Cipher(algorithms.AES(key), modes.CTR(iv)).encryptor()
        signature = self.ctr.update(reply[32:])
        Ed25519PublicKey.from_public_bytes(announced_pk).verify(signature, self.server_pub + self.eph_pub)

    def step2(self, good=True):
        signature = self.sign.sign(self.eph_pub + self.server_pub)
        if not good:
            signature = bytes([signature[0] ^ 1]) + signature[1:]
        return b"\x00\x00\x00\x00" + self.ctr.update(signature)


def verify(c, body):
    return c.ask("POST", "/pair-verify", [("Content-Type", "application/octet-stream")], body)


# ---- a keep-alive crowd -----------------------------------------------------------------

# What a crowd connection sends to look alive: a request, a blank line, an empty mirror packet.
KEEP_ALIVE = {
    "text": [b"OPTIONS * RTSP/1.0\r\nCSeq: 1\r\n\r\n", b"\r\n"],
    "mirror": [struct.pack("<IB", 0, 0) + bytes(123)],
}


class Crowd:
    """`count` connections from one address to one port, each sending a keep-alive every
    `period` seconds and reconnecting at once when closed, until stop() (or `most` seconds)."""

    def __init__(self, address, port, kind="text", count=12, period=0.5, most=120.0):
        self.address, self.port, self.kind, self.period = address, port, kind, period
        self.until = time.time() + most
        self.stopping = threading.Event()
        self.reconnects = 0
        self.lock = threading.Lock()
        self.threads = [threading.Thread(target=self._run, daemon=True) for _ in range(count)]
        for t in self.threads:
            t.start()

    def _connect(self):
        s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        s.settimeout(2.0)
        s.bind((self.address, 0))
        s.connect((HOST, self.port))
        return s

    def _run(self):
        s, n = None, 0
        while not self.stopping.is_set() and time.time() < self.until:
            try:
                if s is None:
                    s = self._connect()
                    with self.lock:
                        self.reconnects += 1
                s.sendall(KEEP_ALIVE[self.kind][n % len(KEEP_ALIVE[self.kind])])
                n += 1
                s.setblocking(False)
                try:
                    if s.recv(65536) == b"":
                        raise ConnectionResetError
                except BlockingIOError:
                    pass
                s.settimeout(2.0)
            except OSError:
                if s:
                    s.close()
                s = None
                continue
            self.stopping.wait(self.period)
        if s:
            s.close()

    def stop(self):
        self.stopping.set()
        for t in self.threads:
            t.join()


def p99(samples):
    ordered = sorted(samples)
    return ordered[min(len(ordered) - 1, int(len(ordered) * 0.99))]
