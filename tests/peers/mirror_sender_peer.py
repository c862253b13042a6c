#!/usr/bin/python3
"""A mirroring sender against the receiver's RTSP and HTTP services (RaopStub).

    mirror_sender_peer.py STUB

Starts the stub on free loopback ports, speaks to it as a sender does (RTSP requests, pairing,
property-list stream set-ups, mirrored video and ALAC audio over UDP and TCP) and checks the
replies and what the stub's callback table recorded. Exit status 0 when every case passes.
"""
import hashlib
import plistlib
import re
import socket
import struct
import sys
import time

from cryptography.hazmat.primitives import serialization
from cryptography.hazmat.primitives.asymmetric.ed25519 import Ed25519PrivateKey

from mirror_sender_lib import (ALAC_FMTP, AESIV, BPLIST, HOST, RAW, SESSION_KEY, WAIT, Conn, Pairing, Sine, Stub,
                               common_tail, logs, names, of, pcm_of, plist_body, rtp, sdp, setup_plist, value,
                               verify)
from peer_cases import run_cases, verdict


# ---- RTSP cases -------------------------------------------------------------------------


def case_options_and_common_headers(st, env):
    c = Conn(st.ports["raop"])
    status, headers, body = c.ask("OPTIONS", "*")
    assert status == "RTSP/1.0 200 OK" and body == b"", (status, body)
    assert names(headers) == ["Public", "Server", "CSeq", "Date"], headers
    assert value(headers, "Public") == ("ANNOUNCE, SETUP, PLAY, DESCRIBE, REDIRECT, RECORD, PAUSE, FLUSH, "
                                        "TEARDOWN, OPTIONS, GET_PARAMETER, SET_PARAMETER, POST, GET")
    common_tail(status, headers, c.cseq)
    # The CSeq value goes back unchanged.
    c.s.sendall(b"OPTIONS * RTSP/1.0\r\nCSeq: 0042abc\r\n\r\n")
    assert value(c.response()[1], "CSeq") == "0042abc"
    c.close()


def case_plain_replies(st, env):
    """Requests outside the dispatch table, and a query string after "/info", get the bare 200."""
    c = Conn(st.ports["raop"])
    for method, url in (("PLAY", "rtsp://127.0.0.1/1"), ("PAUSE", "*"), ("DESCRIBE", "*"),
                        ("GET", "/info?x=1"), ("POST", "/other")):
        status, headers, body = c.ask(method, url)
        assert status == "RTSP/1.0 200 OK" and body == b"", (method, status, body)
        assert names(headers) == ["Server", "CSeq", "Date"], (method, headers)
    c.close()


def case_no_reply_without_cseq(st, env):
    c = Conn(st.ports["raop"])
    c.send("OPTIONS", "*", cseq=False)
    assert c.silent(0.5), "answered a request without CSeq"
    assert c.ask("OPTIONS", "*")[0] == "RTSP/1.0 200 OK"
    c.close()


def case_record_parameters_feedback_stream_xml(st, env):
    c = Conn(st.ports["raop"])
    status, headers, body = c.ask("GET_PARAMETER", "rtsp://127.0.0.1/1", [("Content-Type", "text/parameters")],
                                  b"volume\r\n")
    assert body == b"Volume: 1.000000\r\n", body
    assert names(headers) == ["Audio-Jack-Status", "Server", "CSeq", "Date", "Content-Length"], headers
    assert value(headers, "Audio-Jack-Status") == "connected; type=analog"
    status, headers, body = c.ask("POST", "/feedback")
    assert names(headers)[0] == "Content-Type" and value(headers, "Content-Type") == "application/octet-stream"
    status, headers, body = c.ask("GET", "/stream.xml")
    assert value(headers, "Content-Type") == "text/x-apple-plist+xml", headers
    assert b"\r\n  <key>height</key>\r\n  <integer>768</integer>\r\n" in body, body
    d = plistlib.loads(body)
    assert list(d) == ["height", "overscanned", "refreshRate", "version", "width"], d
    assert (d["height"], d["width"], d["version"]) == (768, 1024, "150.33"), d
    status, headers, body = c.ask("RECORD", "rtsp://127.0.0.1/stream.sdp/")
    assert names(headers)[:2] == ["Audio-Jack-Status", "Audio-Latency"] and value(headers, "Audio-Latency") == "4410"
    # Session mode 2 after a ".sdp/" RECORD: a request that does not parse leaves the connection open.
    c.s.sendall(b"BOGUS / RTSP/1.0\r\n\r\n")
    assert c.silent(0.5)
    assert c.ask("OPTIONS", "*")[0] == "RTSP/1.0 200 OK"
    c.close()


def case_digest_password(st, env):
    stub = Stub(env["stub"], "--password", "s3cret")
    try:
        c = Conn(stub.ports["raop"])
        assert c.ask("OPTIONS", "*")[0] == "RTSP/1.0 200 OK"
        stub.mark()
        status, headers, body = c.ask("SETUP", "rtsp://127.0.0.1/1", [("Transport", "RTP/AVP/UDP;unicast")])
        assert status == "RTSP/1.0 401 Unauthorized" and body == b"", status
        assert names(headers) == ["WWW-Authenticate", "Server", "CSeq", "Date"], headers
        m = re.fullmatch(r'Digest realm="AppleTV", nonce="([0-9a-f]{32})"', value(headers, "WWW-Authenticate"))
        assert m, headers
        time.sleep(0.2)
        assert not logs(stub.since(), "Responding with"), "a stream was set up without authentication"

        def digest(password, method, uri):
            h = lambda t: hashlib.md5(t.encode()).hexdigest()
            response = h(f"{h(f'sender:AppleTV:{password}')}:{m.group(1)}:{h(f'{method}:{uri}')}")
            return (f'Digest username="sender", realm="AppleTV", nonce="{m.group(1)}", uri="{uri}", '
                    f'response="{response}"')

        wrong = c.ask("GET_PARAMETER", "/x", [("Authorization", digest("nope", "GET_PARAMETER", "/x"))])
        assert wrong[0] == "RTSP/1.0 401 Unauthorized", wrong[0]
        right = c.ask("GET_PARAMETER", "/x", [("Authorization", digest("s3cret", "GET_PARAMETER", "/x"))])
        assert right[0] == "RTSP/1.0 200 OK" and right[2] == b"Volume: 1.000000\r\n", right
        assert c.ask("GET_PARAMETER", "/y")[0] == "RTSP/1.0 200 OK", "authentication did not last"
        c.close()
        # Another connection starts unauthenticated.
        d = Conn(stub.ports["raop"])
        assert d.ask("GET_PARAMETER", "/y")[0] == "RTSP/1.0 401 Unauthorized"
        d.close()
    finally:
        assert stub.stop() == 0


def case_announce_and_transport_setup_udp(st, env):
    sine = env["sine"]
    c = Conn(st.ports["raop"])
    st.mark()
    assert c.ask("ANNOUNCE", "rtsp://127.0.0.1/1", [("Content-Type", "application/sdp")], sdp())[0].endswith("200 OK")
    assert of(st.wait_for("fmtp"), "fmtp")[0]["fmtp"] == ALAC_FMTP
    ctl = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    ctl.bind((HOST, 0))
    status, headers, body = c.ask("SETUP", "rtsp://127.0.0.1/1", [(
        "Transport", f"RTP/AVP/UDP;unicast;interleaved=0-1;mode=record;control_port={ctl.getsockname()[1]};"
                     "timing_port=6002")])
    assert names(headers)[:3] == ["Transport", "Session", "Audio-Jack-Status"], headers
    m = re.fullmatch(r"RTP/AVP/UDP;unicast;mode=record;timing_port=(\d+);events;control_port=(\d+);"
                     r"server_port=(\d+)", value(headers, "Transport"))
    assert m and all(int(x) > 0 for x in m.groups()), headers
    assert value(headers, "Session") == "1" and value(headers, "Audio-Jack-Status") == "Connected"
    init = of(st.wait_for("audioInit"), "audioInit")[0]
    assert (init["host"], init["bits"], init["channels"], init["rate"], init["tcp"]) == (HOST, 16, 2, 44100, 0), init
    data = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    data.bind((HOST, 0))
    port = int(m.group(3))
    for seq in range(3):
        data.sendto(rtp(500 + seq, sine.packets[seq]), (HOST, port))
    got = pcm_of(st.wait_for("audioData", 3))
    assert got == sine.pcm[:3], "decoded audio differs from the source"

    # Parameters reach the stream's thread and come back through the table.
    for body, want in ((b"volume: -30.000000\r\n", 102), (b"volume: -144.000000\r\n", 0),
                       (b"volume: -200.5\r\n", 0), (b"volume: 0.000000\r\n", 128), (b"volume: 6\r\n", 128),
                       (b"volume: loud\r\n", 128)):
        st.mark()
        r = c.ask("SET_PARAMETER", "/1", [("Content-Type", "text/parameters")], body)
        assert value(r[1], "Audio-Jack-Status") == "connected; type=analog"
        assert of(st.wait_for("volume"), "volume")[0]["volume"] == want, body
    st.mark()
    c.ask("SET_PARAMETER", "/1", [("Content-Type", "text/parameters")], b"progress: 5/6\r\n")  # says nothing
    c.ask("SET_PARAMETER", "/1", [("Content-Type", "text/parameters")], b"progress: 10/20/30\r\n")
    c.ask("SET_PARAMETER", "/1", [("Content-Type", "image/jpeg")], b"\xff\xd8jpeg")
    c.ask("SET_PARAMETER", "/1", [("Content-Type", "application/x-dmap-tagged")], b"mlitdata")
    ev = st.wait(lambda e: of(e, "progress") and of(e, "coverArt") and of(e, "metadata"), "parameters")
    assert [(p["start"], p["current"], p["end"]) for p in of(ev, "progress")] == [(10, 20, 30)], ev
    assert of(ev, "coverArt")[0]["data"] == b"\xff\xd8jpeg".hex() and of(ev, "metadata")[0]["data"] == b"mlitdata".hex()

    # FLUSH to 1234: later packets before it are too old, 1234 comes first.
    st.mark()
    r = c.ask("FLUSH", "/1", [("RTP-Info", "seq=1234;rtptime=99")])
    assert names(r[1]) == ["Server", "CSeq", "Date"], r
    assert logs(st.wait_for("audioFlush"), "Flush with RTP-Info: seq=1234;rtptime=99")
    data.sendto(rtp(1233, sine.packets[5]), (HOST, port))
    data.sendto(rtp(1234, sine.packets[6]), (HOST, port))
    assert pcm_of(st.wait_for("audioData"))[0] == sine.pcm[6]
    time.sleep(0.2)
    assert pcm_of(st.since()) == [sine.pcm[6]], "a packet before the flush point was played"
    st.mark()
    c.ask("FLUSH", "/1")  # no RTP-Info: the buffer empties and takes the next packet as its head
    st.wait_for("audioFlush")
    data.sendto(rtp(7, sine.packets[7]), (HOST, port))
    assert pcm_of(st.wait_for("audioData")) == [sine.pcm[7]]

    st.mark()
    c.ask("TEARDOWN", "/1", [("Content-Type", BPLIST)], plist_body(streams=[{"type": 96}]))
    assert c.closed(), "TEARDOWN left the connection open"
    st.wait_for("audioStop")
    ctl.close()
    data.close()


def case_transport_setup_tcp(st, env):
    sine = env["sine"]
    c = Conn(st.ports["raop"])
    c.ask("ANNOUNCE", "rtsp://127.0.0.1/2", [("Content-Type", "application/sdp")], sdp())
    st.mark()
    status, headers, body = c.ask("SETUP", "rtsp://127.0.0.1/2",
                                  [("Transport", "RTP/AVP/TCP;unicast;interleaved=0-1;mode=record")])
    m = re.fullmatch(r"RTP/AVP/TCP;unicast;interleaved=0-1;mode=record;server_port=(\d+)", value(headers, "Transport"))
    assert m, headers
    assert of(st.wait_for("audioInit"), "audioInit")[0]["tcp"] == 1
    t = socket.create_connection((HOST, int(m.group(1))), timeout=WAIT)
    frame = lambda seq: (lambda p: b"$\x00" + struct.pack(">H", len(p)) + p)(rtp(seq, sine.packets[seq]))
    # Two frames in one chunk and the start of a third: both whole frames are played at once.
    third = frame(2)
    t.sendall(frame(0) + frame(1) + third[:10])
    assert pcm_of(st.wait_for("audioData", 2)) == sine.pcm[:2]
    t.sendall(third[10:])
    assert pcm_of(st.wait_for("audioData", 3)) == sine.pcm[:3]
    # A frame that does not start with "$" ends the stream.
    t.sendall(b"#\x00\x00\x10" + bytes(16))
    st.wait_for("audioStop")
    t.close()
    # Over-long frames end a stream too.
    c.ask("ANNOUNCE", "rtsp://127.0.0.1/2", [("Content-Type", "application/sdp")], sdp())
    st.mark()
    _, headers, _ = c.ask("SETUP", "/2", [("Transport", "RTP/AVP/TCP;unicast;interleaved=0-1;mode=record")])
    port = int(value(headers, "Transport").rsplit("=", 1)[1])
    t = socket.create_connection((HOST, port), timeout=WAIT)
    t.sendall(b"$\x00" + struct.pack(">H", 40000))
    ev = st.wait_for("audioStop")
    assert logs(ev, "Error, packet too long 40000"), ev
    t.close()
    c.close()


def case_failed_audio_setups_close(st, env):
    """Set-ups that cannot give a stream are logged, answered and the connection closed."""
    table = [
        ("ANNOUNCE without aesiv", "ANNOUNCE", [("Content-Type", "application/sdp")], sdp(aesiv=False),
         "Error initializing the audio decoder"),
        ("ANNOUNCE without c=", "ANNOUNCE", [("Content-Type", "application/sdp")], sdp(connection=False),
         "Error initializing the audio decoder"),
        ("SETUP without Transport", "SETUP", [], b"", "SETUP without Transport"),
        ("SETUP before ANNOUNCE", "SETUP", [("Transport", "RTP/AVP/UDP;unicast")], b"",
         "RAOP not initialized at SETUP, playing will fail!"),
        ("AAC-main stream", "SETUP", [("Content-Type", BPLIST)],
         plist_body(streams=[{"type": 96, "audioFormat": 4194304, "controlPort": 6001}]),
         'No decoder for the audio stream "96 mode=AAC-main; constantDuration=1024"'),
        ("unknown audio format", "SETUP", [("Content-Type", BPLIST)],
         plist_body(streams=[{"type": 96, "audioFormat": 1, "controlPort": 6001}]),
         "RAOP not initialized at SETUP, playing will fail!"),
    ]
    for name, method, headers, body, line in table:
        st.mark()
        c = Conn(st.ports["raop"])
        status, hs, _ = c.ask(method, "rtsp://127.0.0.1/3", headers, body)
        assert status == "RTSP/1.0 200 OK", (name, status)
        if name == "SETUP before ANNOUNCE":
            assert value(hs, "Transport").endswith("timing_port=0;events;control_port=0;server_port=0"), hs
        assert c.closed(), f"{name}: connection left open"
        st.wait(lambda e: logs(e, line), f"{name}: {line}")
        if method == "ANNOUNCE":  # the description still reaches the receiver
            assert [e["fmtp"] for e in of(st.wait_for("fmtp"), "fmtp")] == [ALAC_FMTP], name
        assert not of(st.since(), "audioInit"), name
        c.close()


def case_flush_and_parameters_without_stream(st, env):
    c = Conn(st.ports["raop"])
    st.mark()
    for method, headers, body, line in (
            ("FLUSH", [], b"", "RAOP not initialized at FLUSH"),
            ("SET_PARAMETER", [("Content-Type", "text/parameters")], b"volume: -3\r\n",
             "RAOP not initialized at SET_PARAMETER"),
            ("SET_PARAMETER", [("Content-Type", "image/png")], b"png", "RAOP not initialized at SET_PARAMETER coverart"),
            ("SET_PARAMETER", [("Content-Type", "application/x-dmap-tagged")], b"d",
             "RAOP not initialized at SET_PARAMETER metadata")):
        assert c.ask(method, "/4", headers, body)[0] == "RTSP/1.0 200 OK"
        assert logs(st.wait(lambda e: logs(e, line), line), line)
    c.close()


def case_teardown_always_closes(st, env):
    for headers, body in (([], b""), ([("Content-Type", BPLIST)], b"not a plist"),
                          ([("Content-Type", BPLIST)], plist_body(streams=[{"type": 7}]))):
        c = Conn(st.ports["raop"])
        assert c.ask("TEARDOWN", "/5", headers, body)[0] == "RTSP/1.0 200 OK"
        assert c.closed()
        c.close()


def case_plist_setup_audio_with_resend(st, env):
    sine = env["sine"]
    c = Conn(st.ports["raop"])
    ctl = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    ctl.bind((HOST, 0))
    ctl.settimeout(WAIT)
    st.mark()
    stream = {"type": 96, "audioFormat": 262144, "controlPort": ctl.getsockname()[1], "spf": 352,
              "usingScreen": True}
    headers, reply = setup_plist(c, plist_body(eiv=AESIV, streams=[stream]), agent="AirPlay/220.68")
    # A sender below version 230 is told the event port.
    assert list(reply) == ["streams", "eventPort", "timingPort"], reply
    s0 = reply["streams"][0]
    assert list(s0) == ["dataPort", "controlPort", "type"] and s0["type"] == 96, reply
    assert reply["eventPort"] > 0 and reply["timingPort"] > 0 and s0["dataPort"] > 0, reply
    assert of(st.wait_for("audioInit"), "audioInit")[0]["tcp"] == 0
    # The same set-up from a version 230 sender has no eventPort; the event server stays.
    _, again = setup_plist(c, plist_body(eiv=AESIV, streams=[stream]), agent="AirPlay/320.20")
    assert list(again) == ["streams", "timingPort"], again
    _, third = setup_plist(c, plist_body(eiv=AESIV, streams=[stream]))
    assert third["eventPort"] == reply["eventPort"], (reply, third)
    socket.create_connection((HOST, third["eventPort"]), timeout=WAIT).close()

    st.mark()
    port, control = third["streams"][0]["dataPort"], third["streams"][0]["controlPort"]
    # A time-sync packet tells the receiver where resend requests go.
    ctl.sendto(struct.pack(">BBHI", 0x80, 0xD4, 7, 0) + bytes(16), (HOST, control))
    data = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    data.bind((HOST, 0))
    data.sendto(rtp(100, sine.packets[0]), (HOST, port))
    data.sendto(rtp(101, sine.packets[1]), (HOST, port))
    data.sendto(rtp(103, sine.packets[3]), (HOST, port))
    request, _ = ctl.recvfrom(64)
    assert request == b"\x80\xd5\x00\x00\x00\x66\x00\x01", request.hex()
    assert pcm_of(st.wait_for("audioData", 2)) == sine.pcm[:2]
    # The resent packet arrives on the control port; with the next data packet 102 to 104 are
    # taken out in order.
    ctl.sendto(b"\x80\xd6\x00\x66" + rtp(102, sine.packets[2]), (HOST, control))
    time.sleep(0.2)
    data.sendto(rtp(104, sine.packets[4]), (HOST, port))
    assert pcm_of(st.wait_for("audioData", 5)) == sine.pcm[:5]
    # Datagrams from another address are not the sender's: dropped.
    spoof = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    spoof.bind(("127.0.0.2", 0))
    spoof.sendto(rtp(105, sine.packets[10]), (HOST, port))
    time.sleep(0.3)
    data.sendto(rtp(105, sine.packets[5]), (HOST, port))
    assert pcm_of(st.wait_for("audioData", 6)) == sine.pcm[:6], "a stranger's packet was played"
    st.mark()
    c.ask("TEARDOWN", "/6", [("Content-Type", BPLIST)], plist_body(streams=[{"type": 96}]))
    assert c.closed()
    st.wait_for("audioStop")
    for s in (ctl, data, spoof):
        s.close()


def case_plist_setup_eld_and_edges(st, env):
    c = Conn(st.ports["raop"])
    st.mark()
    _, reply = setup_plist(c, plist_body(streams=[{"type": 96, "audioFormat": 16777216, "controlPort": 0}]))
    init = of(st.wait_for("audioInit"), "audioInit")[0]
    assert (init["bits"], init["channels"], init["rate"]) == (16, 2, 44100), init
    # No "streams": an empty binary reply.
    headers, reply = setup_plist(c, plist_body(other=1))
    assert reply is None and value(headers, "Content-Length") == "0", headers
    assert names(headers)[:2] == ["Content-Type", "Content-Length"], headers
    # An empty or unreadable body: the plain reply.
    for body in (plist_body(), b"bplist00garbage"):
        status, headers, data = c.ask("SETUP", "/7", [("Content-Type", BPLIST)], body)
        assert names(headers) == ["Server", "CSeq", "Date"] and data == b"", headers
    c.close()


def case_plist_setup_mirror(st, env):
    c = Conn(st.ports["raop"])
    st.mark()
    headers, reply = setup_plist(c, plist_body(eiv=AESIV, ekey=bytes(72),
                                               streams=[{"type": 110, "streamConnectionID": 1}]))
    assert list(reply) == ["eventPort", "streams", "timingPort"], reply
    assert reply["streams"] == [{"dataPort": st.ports["mirror"], "type": 110}] and reply["timingPort"] == 0, reply
    assert list(reply["streams"][0]) == ["dataPort", "type"]
    key = of(st.wait_for("mirrorKey"), "mirrorKey")[0]
    assert key["key"] == hashlib.sha512(b"AirPlayStreamKey1" + SESSION_KEY).hexdigest()[:32], key
    assert key["iv"] == hashlib.sha512(b"AirPlayStreamIV1" + SESSION_KEY).hexdigest()[:32], key
    socket.create_connection((HOST, reply["eventPort"]), timeout=WAIT).close()
    # Without key material in the request the short form; an 8-byte "eiv" is no IV.
    for body in (plist_body(streams=[{"type": 110}]), plist_body(eiv=bytes(8), streams=[{"type": 110}])):
        _, short = setup_plist(c, body)
        assert short == {"streams": [{"type": 110, "dataPort": st.ports["mirror"]}]}, short
        assert list(short["streams"][0]) == ["type", "dataPort"]
    # A large connection id is written as an unsigned 64-bit number.
    st.mark()
    setup_plist(c, plist_body(streams=[{"type": 110, "streamConnectionID": 2 ** 64 - 1}]))
    key = of(st.wait_for("mirrorKey"), "mirrorKey")[0]
    assert key["key"] == hashlib.sha512(b"AirPlayStreamKey18446744073709551615" + SESSION_KEY).hexdigest()[:32]

    # Mirrored video on the data port: 128-byte headers, codec then frame.
    st.mark()
    m = socket.create_connection((HOST, st.ports["mirror"]), timeout=WAIT)
    codec, picture = bytes(range(40)), bytes(range(200, 256)) * 20
    m.sendall(struct.pack("<IB", len(codec), 1) + bytes(123) + codec)
    m.sendall(struct.pack("<IB", len(picture), 0) + bytes(123) + picture)
    ev = st.wait(lambda e: of(e, "codec") and of(e, "frame"), "mirrored packets")
    assert of(ev, "codec")[0]["sha"] == hashlib.sha512(codec).hexdigest() and of(ev, "codec")[0]["conn"] == 2
    assert of(ev, "frame")[0]["sha"] == hashlib.sha512(picture).hexdigest() and of(ev, "frame")[0]["kind"] == 0
    m.close()
    # And on the side port: "$" frames, channel 1 the parameter sets, 0 the pictures.
    st.mark()
    side = socket.create_connection((HOST, st.ports["side"]), timeout=WAIT)
    side.sendall(b"$\x01" + struct.pack(">H", len(codec)) + codec + b"$\x00" + struct.pack(">H", len(picture)) + picture)
    ev = st.wait(lambda e: of(e, "codec") and of(e, "frame"), "side-port packets")
    rebuilt = b"\0\0\0\1" + codec[:-4] + b"\0\0\0\1" + codec[-4:]
    assert of(ev, "codec")[0]["sha"] == hashlib.sha512(rebuilt).hexdigest(), ev
    assert of(ev, "frame")[0]["sha"] == hashlib.sha512(picture).hexdigest() and of(ev, "frame")[0]["kind"] == 3
    side.close()

    # TEARDOWN of the video stream: lost once for the stream, once more for the connection.
    st.mark()
    c.ask("TEARDOWN", "/8", [("Content-Type", BPLIST)], plist_body(streams=[{"type": 110}]))
    assert c.closed()
    st.wait(lambda e: len([x for x in of(e, "lost") if x["conn"] == 1]) >= 2, "two losses")


# ---- pairing ----------------------------------------------------------------------------


def pair(c, pk):
    """A full pair-verify on one connection; returns the replies of both steps."""
    p = Pairing()
    status, headers, body = verify(c, p.step1())
    assert status.endswith("200 OK") and value(headers, "Content-Type") == "application/octet-stream", headers
    assert value(headers, "Content-Length") == "96", headers
    p.check(body, pk)
    return p


def case_pairing_on_both_services(st, env):
    pk = bytes.fromhex(st.ports["pk"])
    for port, proto in ((st.ports["raop"], "RTSP/1.0"), (st.ports["airplay"], "HTTP/1.1")):
        c = Conn(port, proto)
        p = pair(c, pk)
        status, headers, body = verify(c, p.step2())
        assert status.endswith("200 OK") and body == b"", (proto, status, body)
        assert "Connection" not in names(headers) and "Content-Length" not in names(headers), headers
        assert names(headers)[0] == "Content-Type", headers
        # The connection stays usable after a verified pairing.
        assert c.ask("GET", "/info" if proto.startswith("RTSP") else "/server-info")[0].endswith("200 OK")
        c.close()


def case_pairing_refusals(st, env):
    pk = bytes.fromhex(st.ports["pk"])
    for port, proto in ((st.ports["raop"], "RTSP/1.0"), (st.ports["airplay"], "HTTP/1.1")):
        # A bad signature: "Connection: close" first, then the connection is closed.
        c = Conn(port, proto)
        p = pair(c, pk)
        status, headers, body = verify(c, p.step2(good=False))
        assert names(headers)[:2] == ["Connection", "Content-Type"] and value(headers, "Connection") == "close", \
            headers
        assert c.closed(), f"{proto}: left open after a failed verification"
        c.close()
        # Short bodies are refused with 400 and leave the pairing where it was.
        c = Conn(port, proto)
        p = pair(c, pk)
        for short in (b"", b"\x01", b"\x01" + bytes(66), b"\x00" + bytes(40)):
            status, headers, body = verify(c, short) if short else c.ask("POST", "/pair-verify")
            assert status.split(" ", 1)[1] == "400 Bad Request", (proto, short, status)
        status, headers, body = verify(c, p.step2())
        assert status.endswith("200 OK") and "Connection" not in names(headers), (proto, headers)
        # A second step without a first on the connection does not verify.
        d = Conn(port, proto)
        status, headers, _ = verify(d, b"\x00" + bytes(67))
        assert value(headers, "Connection") == "close" and d.closed(), headers
        c.close()
        d.close()


def case_key_material_logged_at_debug_only(st, env):
    """Request headers and bodies (pair-verify keys, stream set-ups) appear at level 7 only."""
    st.mark()
    c = Conn(st.ports["raop"])
    pair(c, bytes.fromhex(st.ports["pk"]))
    c.close()
    ev = st.wait(lambda e: logs(e, "Handled request POST"), "the pair-verify request handled")
    dumps = [e for e in ev if e.get("e") == "log" and (e["text"].startswith("data: ") or
                                                        e["text"].startswith("Content-Type: "))]
    assert dumps and all(e["level"] == 7 for e in dumps), dumps


def case_pairing_interleaved_senders(st, env):
    pk = bytes.fromhex(st.ports["pk"])
    for port, proto in ((st.ports["raop"], "RTSP/1.0"), (st.ports["airplay"], "HTTP/1.1")):
        a, b = Conn(port, proto), Conn(port, proto)
        pa = pair(a, pk)
        pb = pair(b, pk)
        for c, p in ((a, pa), (b, pb)):
            status, headers, _ = verify(c, p.step2())
            assert status.endswith("200 OK") and "Connection" not in names(headers), (proto, headers)
        a.close()
        b.close()


def case_pair_setup_and_info(st, env):
    pk = bytes.fromhex(st.ports["pk"])
    c = Conn(st.ports["raop"])
    # Before any pair-setup "/info" already reports the announced key.
    status, headers, body = c.ask("GET", "/info")
    assert "Content-Type" not in names(headers), headers
    info = plistlib.loads(body)
    assert info["pk"] == pk, info["pk"].hex()
    assert list(info) == ["pk", "name", "vv", "statusFlags", "keepAliveLowPower", "keepAliveSendStatsAsBody", "pi",
                          "sourceVersion", "deviceID", "macAddress", "model", "audioFormats", "audioLatencies",
                          "features", "displays"], list(info)
    assert (info["name"], info["vv"], info["statusFlags"], info["model"], info["features"]) == \
        ("Apple TV", 2, 68, "AppleTV3,2", 130367356919), info
    assert info["deviceID"] == info["macAddress"] == "0A:1B:2C:3D:4E:5F", info
    assert info["audioFormats"] == [{"audioInputFormats": 67108860, "audioOutputFormats": 67108860, "type": t}
                                    for t in (100, 101)], info["audioFormats"]
    assert [list(x) for x in info["audioLatencies"]] == [["audioType", "inputLatencyMicros", "outputLatencyMicros",
                                                          "type"]] * 2
    d = info["displays"][0]
    assert list(d) == ["height", "width", "rotation", "widthPhysical", "heightPhysical", "widthPixels",
                       "heightPixels", "refreshRate", "features", "overscanned", "uuid"], d
    assert (d["width"], d["height"], d["widthPixels"], d["heightPixels"]) == (1920, 1080, 1920, 1080), d
    sender = Ed25519PrivateKey.generate().public_key().public_bytes(RAW, serialization.PublicFormat.Raw)
    status, headers, body = c.ask("POST", "/pair-setup", [("Content-Type", "application/octet-stream")], sender)
    assert body == pk and value(headers, "Content-Type") == "application/octet-stream", (headers, body.hex())
    assert plistlib.loads(c.ask("GET", "/info")[2])["pk"] == pk
    c.close()


# ---- HTTP service -----------------------------------------------------------------------


def http(st, method, url, headers=(), body=b""):
    c = Conn(st.ports["airplay"], "HTTP/1.1")
    r = c.ask(method, url, headers, body)
    c.close()
    return r


def case_http_info_and_playback(st, env):
    status, headers, body = http(st, "GET", "/server-info")
    assert names(headers) == ["Content-Length"], headers
    info = plistlib.loads(body)
    assert list(info.items()) == [("width", 1280), ("height", 720), ("version", "110.92")], info
    status, headers, body = http(st, "GET", "/nothing-here")
    assert status == "HTTP/1.1 200 OK" and headers == [] and body == b"", (status, headers)

    def playback():
        d = plistlib.loads(http(st, "GET", "/playback-info")[2])
        assert list(d) == ["duration", "loadedTimeRanges", "playbackBufferEmpty", "playbackBufferFull",
                           "playbackLikelyToKeepUp", "position", "rate", "readyToPlay", "seekableTimeRanges"], d
        assert d["loadedTimeRanges"] == d["seekableTimeRanges"] == [{"duration": d["duration"], "start": 0.0}]
        assert isinstance(d["position"], float) and isinstance(d["rate"], float), d
        return d["duration"], d["position"], d["rate"]

    st.mark()
    http(st, "POST", "/rate?value=0.000000")
    assert playback() == (125.0, 42.0, 0.0)
    http(st, "POST", "/rate?value=1.000000")
    assert playback() == (125.0, 43.0, 1.0)
    http(st, "POST", "/rate")  # no value: nothing changes
    http(st, "POST", "/rate?value=")
    assert playback() == (125.0, 43.0, 1.0)
    http(st, "POST", "/scrub?position=12")
    http(st, "POST", "/scrub")
    http(st, "POST", "/stop")
    http(st, "POST", "/rate?value=0.000000")
    ev = st.wait_for("pause", 2)
    assert [e["e"] for e in ev if e["e"] in ("resume", "pause", "scrub", "stop")] == \
        ["pause", "resume", "scrub", "stop", "pause"], ev
    assert of(ev, "scrub")[0]["ms"] == 12000


def case_http_play(st, env):
    st.mark()
    text = b"Content-Location: http://10.0.0.5/movie.mp4\r\nStart-Position: 0.25\r\n"
    http(st, "POST", "/play", [("Content-Type", "text/parameters")], text)
    p = of(st.wait_for("play"), "play")[0]
    assert (p["location"], p["fraction"], p["ms"]) == ("http://10.0.0.5/movie.mp4", 0.25, 0.0), p
    st.mark()
    http(st, "POST", "/play", [("Content-Type", "text/parameters")], b"Start-Position: 0.5\r\n")
    http(st, "POST", "/play")
    nothing = plistlib.dumps({"itemType": "video", "path": "/x", "Content-Location": "http://h/a"},
                             fmt=plistlib.FMT_BINARY)
    http(st, "POST", "/play", [("Content-Type", BPLIST)], nothing)
    bought = plistlib.dumps({"itemType": "purchased-tv", "Content-Location": "http://h/b",
                             "Start-Position-Seconds": 12.5}, fmt=plistlib.FMT_BINARY)
    http(st, "POST", "/play", [("Content-Type", BPLIST)], bought)
    ev = st.wait_for("play")
    assert [(e["location"], e["ms"]) for e in of(ev, "play")] == [("http://h/b", 12500.0)], ev


def case_http_playback_without_callbacks(st, env):
    stub = Stub(env["stub"], "--no-video")
    try:
        def playback():
            c = Conn(stub.ports["airplay"], "HTTP/1.1")
            d = plistlib.loads(c.ask("GET", "/playback-info")[2])
            c.close()
            return d["duration"], d["position"], d["rate"]

        assert playback() == (0.0, 0.0, 0.0)
        c = Conn(stub.ports["airplay"], "HTTP/1.1")
        assert c.ask("POST", "/rate?value=1.000000")[0] == "HTTP/1.1 200 OK"
        c.close()
        assert playback() == (0.0, 1.0, 1.0)
    finally:
        assert stub.stop() == 0


CASES = [
    case_options_and_common_headers,
    case_plain_replies,
    case_no_reply_without_cseq,
    case_record_parameters_feedback_stream_xml,
    case_digest_password,
    case_announce_and_transport_setup_udp,
    case_transport_setup_tcp,
    case_failed_audio_setups_close,
    case_flush_and_parameters_without_stream,
    case_teardown_always_closes,
    case_plist_setup_audio_with_resend,
    case_plist_setup_eld_and_edges,
    case_plist_setup_mirror,
    case_pair_setup_and_info,
    case_pairing_on_both_services,
    case_pairing_refusals,
    case_pairing_interleaved_senders,
    case_http_info_and_playback,
    case_http_play,
    case_http_playback_without_callbacks,
]


def main():
    path = sys.argv[1]
    only = sys.argv[2:]
    env = {"stub": path, "sine": Sine(path)}
    st = Stub(path)
    failed = []
    try:
        run_cases(CASES, (st, env), failed, only)
    finally:
        code = st.stop()
    return verdict(failed, code)


if __name__ == "__main__":
    sys.exit(main())
