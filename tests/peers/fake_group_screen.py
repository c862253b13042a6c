#!/usr/bin/python3
"""A group screen's receiver for tests: GStreamer's RTSP server taking a published H.264 stream
(RECORD) at "/" on ADDRESS:PORT (127.0.0.1 unless given). It prints one JSON line per event on stdout:
  {"event": "ready", "port": P}
  {"event": "session"}                         a publisher set up a session
  {"event": "picture", "rtp": T, "key": K, "width": W, "height": H}
                                                one picture (RTP marker), its 90 kHz stamp
  {"event": "teardown"}                        the publisher ended its session
  {"event": "closed"}                          a publisher's connection went
Modes: "rtsp" (the receiver), "silent" (accepts and never answers), "closed" (takes the port
and listens on nothing).
"""
import json
import socket
import sys
import threading
import time


def emit(**fields):
    sys.stdout.write(json.dumps(fields) + "\n")
    sys.stdout.flush()


def run_silent(address, port):
    s = socket.socket()
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind((address, port))
    s.listen(8)
    emit(event="ready", port=s.getsockname()[1])
    held = []
    while True:
        c, _ = s.accept()
        held.append(c)
        emit(event="accepted")

        def watch(conn):
            # Reads and drops whatever comes, answers nothing, reports when the peer gives up.
            while True:
                try:
                    if not conn.recv(65536):
                        break
                except OSError:
                    break
            emit(event="closed")
        threading.Thread(target=watch, args=(c,), daemon=True).start()


def run_rtsp(address, port):
    import gi
    gi.require_version("Gst", "1.0")
    gi.require_version("GstRtspServer", "1.0")
    gi.require_version("GstRtsp", "1.0")
    from gi.repository import GLib, Gst, GstRtsp, GstRtspServer

    Gst.init(None)
    state = {"width": 0, "height": 0}

    server = GstRtspServer.RTSPServer()
    server.set_address(address)
    server.set_service(str(port))
    factory = GstRtspServer.RTSPMediaFactory()
    factory.set_transport_mode(GstRtspServer.RTSPTransportMode.RECORD)
    factory.set_protocols(GstRtsp.RTSPLowerTrans.TCP)
    factory.set_launch("( rtph264depay name=depay0 ! h264parse name=parse ! "
                       "fakesink name=sink sync=false async=false )")
    factory.set_shared(False)

    def on_rtp(pad, info):
        buf = info.get_buffer()
        head = buf.extract_dup(0, 12)
        if len(head) >= 12 and head[1] & 0x80:
            stamp = int.from_bytes(head[4:8], "big")
            emit(event="picture", rtp=stamp, width=state["width"], height=state["height"])
        return Gst.PadProbeReturn.OK

    def on_caps(pad, info):
        ev = info.get_event()
        if ev.type == Gst.EventType.CAPS:
            s = ev.parse_caps().get_structure(0)
            ok_w, w = s.get_int("width")
            ok_h, h = s.get_int("height")
            if ok_w and ok_h:
                state["width"], state["height"] = w, h
        return Gst.PadProbeReturn.OK

    def on_media(factory, media):
        bin_ = media.get_element()
        bin_.get_by_name("depay0").get_static_pad("sink").add_probe(Gst.PadProbeType.BUFFER, on_rtp)
        bin_.get_by_name("parse").get_static_pad("src").add_probe(
            Gst.PadProbeType.EVENT_DOWNSTREAM, on_caps)

    factory.connect("media-configure", on_media)
    server.get_mount_points().add_factory("/", factory)

    def on_client(server, client):
        client.connect("record-request", lambda *a: emit(event="session"))
        def on_teardown(*args):
            emit(event="teardown")
            return GstRtsp.RTSPStatusCode.OK
        client.connect("pre-teardown-request", on_teardown)
        client.connect("closed", lambda *a: emit(event="closed"))

    server.connect("client-connected", on_client)
    if server.attach(None) == 0:
        emit(event="error", text="cannot listen")
        sys.exit(1)
    emit(event="ready", port=server.get_bound_port())
    GLib.MainLoop().run()


def main():
    mode = sys.argv[1]
    port = int(sys.argv[2]) if len(sys.argv) > 2 else 0
    address = sys.argv[3] if len(sys.argv) > 3 else "127.0.0.1"
    if mode == "silent":
        run_silent(address, port)
    elif mode == "rtsp":
        run_rtsp(address, port)
    else:
        sys.exit("usage: fake_group_screen.py rtsp|silent PORT [ADDRESS]")


if __name__ == "__main__":
    main()
