#!/usr/bin/python3
"""Python clients against the mirroring receiver's connection server (ConnServerStub).

    mirror_conn_peer.py STUB [stub options...]

Runs a table of cases over loopback; each case speaks raw bytes to a real server and checks
what comes back and what the stub recorded at "/events". Exit status 0 when all pass.
"""
import hashlib
import json
import select
import socket
import struct
import subprocess
import sys
import threading
import time

from mirror_sender_lib import Crowd, p99
from peer_cases import run_cases, verdict

HOST = "127.0.0.1"
WAIT = 20.0  # generous bound for anything the server should do "soon"
PROMPT = 2.0  # generous bound for an answer that must not wait behind another client


def connect(port):
    s = socket.create_connection((HOST, port), timeout=WAIT)
    s.settimeout(WAIT)
    return s


_leftover = {}  # bytes read past one response, per socket, for the next


def read_response(s):
    """One response: (status line, headers list, body). None when the peer closed first."""
    data = _leftover.pop(id(s), b"")
    while b"\r\n\r\n" not in data:
        chunk = s.recv(65536)
        if not chunk:
            return None
        data += chunk
    head, body = data.split(b"\r\n\r\n", 1)
    lines = head.decode("latin-1").split("\r\n")
    headers = [tuple(x.split(": ", 1)) for x in lines[1:]]
    length = int(dict(headers).get("Content-Length", "0"))
    while len(body) < length:
        chunk = s.recv(65536)
        if not chunk:
            raise AssertionError("response cut short")
        body += chunk
    if len(body) > length:
        _leftover[id(s)] = body[length:]
    return lines[0], headers, body[:length]


def request(method="GET", url="/", proto="HTTP/1.1", headers=(), body=b""):
    text = f"{method} {url} {proto}\r\n"
    for n, v in headers:
        text += f"{n}: {v}\r\n"
    if body:
        text += f"Content-Length: {len(body)}\r\n"
    return text.encode() + b"\r\n" + body


def echo(s, raw):
    s.sendall(raw)
    r = read_response(s)
    assert r is not None, "connection closed instead of answering"
    return json.loads(r[2])


def closed(s):
    """True when the server closes the connection (within WAIT)."""
    try:
        while True:
            if not s.recv(65536):
                return True
    except ConnectionResetError:
        return True
    except socket.timeout:
        return False


def silent(s, seconds):
    s.settimeout(seconds)
    try:
        data = s.recv(65536)
        return False if data else None
    except socket.timeout:
        return True
    finally:
        s.settimeout(WAIT)


class Events:
    def __init__(self, port):
        self.port = port
        self.seen = 0

    def all(self):
        with connect(self.port) as s:
            s.sendall(request(url="/events"))
            return json.loads(read_response(s)[2])

    def mark(self):
        self.seen = len(self.all())

    def since(self):
        return self.all()[self.seen:]

    def wait(self, pred, what):
        deadline = time.time() + WAIT
        while time.time() < deadline:
            new = self.since()
            if pred(new):
                return new
            time.sleep(0.05)
        raise AssertionError(f"no {what} in {json.dumps(self.since())[:2000]}")


def logs(events, text):
    return [e for e in events if e["e"] == "log" and e["text"].startswith(text)]


def of(events, kind):
    return [e for e in events if e["e"] == kind]


def sha(b):
    return hashlib.sha512(b).hexdigest()


def pattern(n, seed=0):
    return bytes((i * 7 + seed) & 0xFF for i in range(n))


# ---- cases -----------------------------------------------------------------------------


def case_split_request(p, ev):
    ev.mark()
    with connect(p["raop"]) as s:
        s.sendall(b"ANNOUNCE rtsp://127.0.0.1/1 RTSP/1.0\r\nCSeq: 1\r\n")
        assert silent(s, 0.3)
        s.sendall(b"Content-Length: 5\r\n\r\nab")
        assert silent(s, 0.3)
        s.sendall(b"cde")
        r = read_response(s)
        assert r[0] == "RTSP/1.0 200 OK", r[0]
        j = json.loads(r[2])
        assert j["body"] == "abcde" and j["method"] == "ANNOUNCE" and j["protocol"] == "RTSP/1.0", j
    assert len(logs(ev.since(), "Request not complete, waiting for more data...")) >= 2


def case_methods_and_headers(p, ev):
    methods = ["DESCRIBE", "ANNOUNCE", "SETUP", "PLAY", "PAUSE", "TEARDOWN", "GET_PARAMETER",
               "SET_PARAMETER", "REDIRECT", "RECORD", "FLUSH", "OPTIONS", "GET", "POST", "PUT"]
    with connect(p["raop"]) as s:
        for m in methods:
            proto = "HTTP/1.1" if m in ("GET", "POST", "PUT") else "RTSP/1.0"
            j = echo(s, request(m, "rtsp://10.0.0.1/4567", proto, [("CSeq", "3")]))
            assert (j["method"], j["protocol"]) == (m, proto), j
        hs = [("X-A", "1"), ("x-b", " two words "), ("X-A", "3"), ("Active-Remote", "1986535575")]
        j = echo(s, request("POST", "/pair-setup", "HTTP/1.1", hs, b"\x01\x02"))
        assert j["headers"] == [["X-A", "1"], ["x-b", "two words"], ["X-A", "3"],
                                ["Active-Remote", "1986535575"], ["Content-Length", "2"]], j["headers"]


def case_parse_error_by_session_mode(p, ev):
    ev.mark()
    # RAOP connection in session mode 2: the bad request is dropped, the connection stays.
    with connect(p["raop"]) as s:
        echo(s, request("SETUP", "/mode2", "RTSP/1.0"))
        s.sendall(b"BOGUS / RTSP/1.0\r\n\r\n")
        assert silent(s, 0.5)
        j = echo(s, request("OPTIONS", "*", "RTSP/1.0"))
        assert j["method"] == "OPTIONS"
    assert logs(ev.since(), "Error in parsing: 1, HPE_INVALID_METHOD")
    # Session mode 1 and AirPlay connections are closed.
    for port, kind in ((p["raop"], 1), (p["airplay"], 2)):
        ev.mark()
        with connect(port) as s:
            s.sendall(b"GET / HTTP/9\r\n\r\n")
            assert closed(s)
        assert logs(ev.since(), f"Error in parsing: {kind}, HPE_INVALID_VERSION")


def case_disconnect_after_send(p, ev):
    with connect(p["airplay"]) as s:
        s.sendall(request(url="/bye"))
        r = read_response(s)
        assert r is not None and len(json.loads(r[2])["pad"]) == 6000
        assert closed(s)


def case_long_response(p, ev):
    with connect(p["airplay"]) as s:
        s.sendall(request(url="/long"))
        status, headers, body = read_response(s)
        assert len(headers) == 301 and headers[299] == ("X-Piece-299", str(299 * 299)), headers[-3:]
        assert body == bytes(ord("a") + i % 26 for i in range(3000))


def case_no_response(p, ev):
    ev.mark()
    with connect(p["airplay"]) as s:
        s.sendall(request(url="/none"))
        assert silent(s, 0.5)
        assert echo(s, request(url="/after"))["url"] == "/after"
    assert logs(ev.since(), "Didn't get response")


def interleaved(channel, payload):
    return b"$" + bytes([channel]) + struct.pack(">H", len(payload)) + payload


def case_channel1_rebuild(p, ev):
    payload = pattern(77)
    rebuilt = b"\0\0\0\1" + payload[:-4] + b"\0\0\0\1" + payload[-4:]
    ev.mark()
    with connect(p["airplay"]) as s:
        # A frame right behind a request, in one write: the bytes after the request are kept.
        s.sendall(request(url="/first") + interleaved(1, payload))
        read_response(s)
        got = ev.wait(lambda e: of(e, "codec"), "codec call")
        c = of(got, "codec")[0]
        assert (c["len"], c["kind"], c["sha"]) == (85, 1, sha(rebuilt)), c
        # Shorter than 4 bytes: dropped, the connection goes on.
        ev.mark()
        s.sendall(interleaved(1, b"\x01\x02") + request(url="/still"))
        assert json.loads(read_response(s)[2])["url"] == "/still"
        assert not of(ev.since(), "codec")


def case_large_frame(p, ev):
    payload = pattern(40000, 3)
    ev.mark()
    with connect(p["airplay"]) as s:
        s.sendall(interleaved(0, payload)[:1000])
        time.sleep(0.2)
        s.sendall(interleaved(0, payload)[1000:])
        got = ev.wait(lambda e: of(e, "frame"), "frame call")
        f = of(got, "frame")[0]
        assert (f["len"], f["kind"], f["sha"]) == (40000, 3, sha(payload)), f


def case_dollar_inside_body(p, ev):
    with connect(p["airplay"]) as s:
        s.sendall(b"POST /b HTTP/1.1\r\nContent-Length: 8\r\n\r\n")
        time.sleep(0.1)
        s.sendall(b"$\x01\x00\x04abcd")
        j = json.loads(read_response(s)[2])
        assert j["body"] == "$\x01\x00\x04abcd", j


def case_pipelined(p, ev):
    with connect(p["airplay"]) as s:
        s.sendall(request(url="/one") + request(url="/two", body=b"xyz") + request(url="/three"))
        urls = [json.loads(read_response(s)[2])["url"] for _ in range(3)]
        assert urls == ["/one", "/two", "/three"], urls


def mirror_packet(kind, payload, size=None):
    header = struct.pack("<IB", len(payload) if size is None else size, kind) + bytes(123)
    return header + payload


def case_mirror_stream(p, ev):
    codec = pattern(33, 1)
    frame = pattern(5000, 2)
    dropped = pattern(900, 4)
    ev.mark()
    with connect(p["mirror"]) as s:
        s.sendall(mirror_packet(1, codec) + mirror_packet(2, dropped) + mirror_packet(0, b"", 0)
                  + mirror_packet(0, frame))
        got = ev.wait(lambda e: of(e, "frame"), "frame call")
        c, f = of(got, "codec"), of(got, "frame")
        # The configuration comes with its own size, not one byte more.
        assert [(x["len"], x["kind"], x["sha"]) for x in c] == [(33, 1, sha(codec))], c
        assert [(x["len"], x["kind"], x["sha"]) for x in f] == [(5000, 0, sha(frame))], f
        # A payload that pauses for over a second still arrives.
        ev.mark()
        big = pattern(300000, 5)
        s.sendall(mirror_packet(0, big)[:1000])
        time.sleep(1.5)
        s.sendall(mirror_packet(0, big)[1000:])
        got = ev.wait(lambda e: of(e, "frame"), "paused frame")
        assert of(got, "frame")[0]["sha"] == sha(big)


def case_mirror_oversize_and_stall(p, ev):
    ev.mark()
    with connect(p["mirror"]) as s:
        s.sendall(mirror_packet(0, b"", 4194305))
        assert closed(s)
    assert of(ev.since(), "lost")
    # A payload that stops arriving is given up after a few time-outs.
    with connect(p["mirror"]) as s:
        s.sendall(mirror_packet(0, b"", 1000) + bytes(10))
        assert closed(s)
    assert logs(ev.since(), "=================reader packet(close)================")


def case_bounds(p, ev):
    with connect(p["airplay"]) as s:
        s.sendall(b"GET / HTTP/1.1\r\n")
        try:
            for i in range(800):
                s.sendall(f"X-Filler-{i}: {'v' * 90}\r\n".encode())
        except (BrokenPipeError, ConnectionResetError):
            pass
        assert closed(s)
    with connect(p["raop"]) as s:
        echo(s, request("SETUP", "/mode2", "RTSP/1.0"))
        s.sendall(b"ANNOUNCE / RTSP/1.0\r\nContent-Length: 4194305\r\n\r\n")
        assert closed(s)  # even in session mode 2


def case_eleventh_client_waits(p, ev):
    """Ten connections with a session set-up fill the port: the eleventh waits for a slot.
    Each is set up before the next connects: more than four without one from one address
    would give way to each other."""
    clients = []
    try:
        for _ in range(10):
            clients.append(connect(p["airplay"]))
            assert echo(clients[-1], request(url="/setup"))["url"] == "/setup"
        late = connect(p["airplay"])
        late.sendall(request(url="/late"))
        assert silent(late, 1.5), "the eleventh client was served while 10 were open"
        clients.pop().close()
        r = read_response(late)
        assert json.loads(r[2])["url"] == "/late"
        late.close()
    finally:
        for c in clients:
            c.close()


def case_drop_all(p, ev):
    ev.mark()
    a, b = connect(p["airplay"]), connect(p["airplay"])
    echo(a, request(url="/a"))
    echo(b, request(url="/dropall"))
    assert closed(a) and closed(b)
    a.close()
    b.close()
    assert len(of(ev.since(), "lost")) >= 2 and len(of(ev.since(), "close")) >= 2


def case_unread_answers_hold_nobody(p, ev):
    """A client pipelines 1,000 requests and never reads: another sender on the same port is
    answered all the while (each unread answer used to hold the port's thread for 5 s), the
    reader-less client is closed with its pending requests, and nothing is written for it after."""
    ev.mark()
    hog = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    hog.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    hog.settimeout(WAIT)
    hog.connect((HOST, p["airplay"]))

    def pipeline():
        try:
            hog.sendall(request(url="/long") * 1000)
        except (BrokenPipeError, ConnectionResetError, socket.timeout):
            pass  # closed by the server already

    # The other sender is timed from before the first pipelined request until well after the last.
    slowest = 0.0
    with connect(p["airplay"]) as other:
        sender = threading.Thread(target=pipeline)
        sender.start()
        until = time.time() + 3
        while time.time() < until or sender.is_alive():
            start = time.time()
            assert echo(other, request(url="/other"))["url"] == "/other"
            slowest = max(slowest, time.time() - start)
            time.sleep(0.05)
        sender.join()
    print(f"worst answer to another sender beside 1,000 unread requests: {slowest * 1000:.1f} ms", flush=True)
    assert slowest < PROMPT, f"another sender waited {slowest:.2f} s"
    ev.wait(lambda e: logs(e, "Answers pile up unread"), "the reader-less client closed")
    hog.close()
    time.sleep(0.5)
    ev.mark()
    time.sleep(2)
    assert not logs(ev.since(), "Error in sending data"), "answers still written for a closed client"


def case_idle_connections_lock_nobody_out(p, ev):
    """30 connections that never send, on each port: a new sender is still served (ten of them
    used to keep every new sender in the backlog)."""
    for name in ("raop", "airplay", "mirror"):
        idle = [socket.create_connection((HOST, p[name]), timeout=WAIT) for _ in range(30)]
        try:
            ev.mark()
            start = time.time()
            with connect(p[name]) as s:
                if name == "mirror":
                    s.sendall(mirror_packet(1, pattern(33, 9)))
                    ev.wait(lambda e: of(e, "codec"), "the new sender's configuration")
                else:
                    assert echo(s, request(url="/new"))["url"] == "/new"
            took = time.time() - start
            assert took < PROMPT, f"a new sender on {name} waited {took:.2f} s"
        finally:
            for s in idle:
                s.close()


def case_whole_request_bound(p, ev):
    """A frame trickling in a byte every half second, and a connection that never sends, are
    closed within the bound on a whole request; the trickle never holds the port (every byte
    used to restart a 5 x 1 s wait inside the port's one thread)."""
    quiet = connect(p["airplay"])
    trickler = connect(p["airplay"])
    start = time.time()
    trickler.sendall(interleaved(0, pattern(1000))[:10])
    slowest = 0.0
    ended = False
    with connect(p["airplay"]) as other:
        while not ended and time.time() - start < WAIT:
            try:
                trickler.sendall(b"\x01")
            except (BrokenPipeError, ConnectionResetError):
                break
            # Nothing is ever answered on the trickling connection: readable means closed.
            ended = bool(select.select([trickler], [], [], 0)[0])
            begun = time.time()
            assert echo(other, request(url="/beside"))["url"] == "/beside"
            slowest = max(slowest, time.time() - begun)
            time.sleep(0.5)
    took = time.time() - start
    assert took < WAIT - 2, f"the trickling frame was kept {took:.1f} s"
    assert slowest < PROMPT, f"another sender waited {slowest:.2f} s beside the trickle"
    assert closed(quiet), "a connection that never sent was kept"
    trickler.close()
    quiet.close()


def connect_from(address, port):
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.settimeout(WAIT)
    s.bind((address, 0))
    s.connect((HOST, port))
    return s


def gone(s):
    """True when the server has closed the connection (nothing waits unread on it)."""
    try:
        return silent(s, 0.05) is None
    except ConnectionResetError:
        return True


def newcomer(p, ev, name, address, n):
    """A new client's first exchange on the port: a request answered, or on the mirroring port
    a configuration delivered (the caller marks the events first). Returns the open socket."""
    s = connect_from(address, p[name])
    if name == "mirror":
        payload = pattern(40, n)
        s.sendall(mirror_packet(1, payload))
        ev.wait(lambda e: any(c["sha"] == sha(payload) for c in of(e, "codec")), f"newcomer {n}'s configuration")
    else:
        assert echo(s, request(url=f"/new{n}"))["url"] == f"/new{n}"
    return s


PORT_KINDS = [("raop", "text"), ("airplay", "text"), ("mirror", "mirror")]


def case_keep_alive_crowd_leaves_room(p, ev):
    """12 connections from one address that keep sending a request, a blank line or an empty
    packet and reconnect when closed (they used to hold a port for good): 20 of 20 new clients
    from another address are served on each port."""
    for name, kind in PORT_KINDS:
        crowd = Crowd(HOST, p[name], kind, count=12, period=0.3, most=60)
        try:
            time.sleep(1.0)
            took = []
            for n in range(20):
                ev.mark()
                start = time.time()
                newcomer(p, ev, name, "127.0.0.2", n).close()
                took.append(time.time() - start)
        finally:
            crowd.stop()
        print(f"{name}: 20 new clients beside a crowd of 12 ({crowd.reconnects} crowd connects): "
              f"p99 {p99(took) * 1000:.1f} ms, max {max(took) * 1000:.1f} ms", flush=True)


def case_set_up_connection_outlasts_newcomers(p, ev):
    """A connection with a session set-up, quiet past every bound, keeps its slot while 20
    newcomers from 20 addresses that send blank lines fill the port and take each other's
    slots."""
    for name, _ in PORT_KINDS:
        kept = connect_from("127.0.0.2", p[name])
        if name == "mirror":
            ev.mark()
            kept.sendall(mirror_packet(1, b"setup" + pattern(30)))
            ev.wait(lambda e: of(e, "codec"), "the set-up configuration")
        else:
            assert echo(kept, request(url="/setup"))["url"] == "/setup"
        time.sleep(3.5)  # past the bounds of 3 s the stub runs with
        crowd = []
        try:
            for n in range(20):
                ev.mark()
                c = newcomer(p, ev, name, f"127.0.0.{30 + n}", n)
                c.sendall(b"\r\n" if name != "mirror" else mirror_packet(0, b""))
                crowd.append(c)
            if name == "mirror":
                payload = pattern(50, 77)
                ev.mark()
                kept.sendall(mirror_packet(1, payload))
                ev.wait(lambda e: any(c["sha"] == sha(payload) for c in of(e, "codec")), "the kept connection's data")
            else:
                assert echo(kept, request(url="/still"))["url"] == "/still"
            # Newcomers without a set-up gave way to each other: most of them are closed by now.
            shut = sum(1 for c in crowd if gone(c))
            assert shut >= 10, f"only {shut} of 20 newcomers gave way on {name}"
        finally:
            kept.close()
            for c in crowd:
                c.close()


CASES = [case_split_request, case_methods_and_headers, case_parse_error_by_session_mode,
         case_disconnect_after_send, case_long_response, case_no_response, case_channel1_rebuild,
         case_large_frame, case_dollar_inside_body, case_pipelined, case_mirror_stream,
         case_mirror_oversize_and_stall, case_bounds, case_eleventh_client_waits, case_drop_all,
         case_unread_answers_hold_nobody, case_idle_connections_lock_nobody_out, case_whole_request_bound,
         case_keep_alive_crowd_leaves_room, case_set_up_connection_outlasts_newcomers]


def main():
    stub = subprocess.Popen(sys.argv[1:], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    failed = []
    try:
        ports = json.loads(stub.stdout.readline())
        ev = Events(ports["airplay"])
        run_cases(CASES, (ports, ev), failed)
    finally:
        stub.stdin.close()
        try:
            code = stub.wait(timeout=30)
        except subprocess.TimeoutExpired:
            stub.kill()
            code = "hung"
    return verdict(failed, code)


if __name__ == "__main__":
    sys.exit(main())
