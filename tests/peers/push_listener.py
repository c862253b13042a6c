#!/usr/bin/python3
"""Student devices that only listen: each connects to the host's device port, and the run
prints one line "ports P1 P2 ..." (their local ports, for the host to bind them to students),
then reads push frames until the host closes each connection or the wait runs out.

    push_listener.py PORT COUNT WAIT

The report (one JSON line after the ports line) gives, per device in connection order, the
push commands received in order, whether every counter followed the one before (from 0) and
whether the host closed the connection within WAIT seconds; "error" names a frame that did
not add up. A window-state push (PUSH_WIN_STAT) also adds its "ppt" to the device's
"winStatPpt", when the schema modules are on the path.
"""
import json
import selectors
import socket
import struct
import sys
import time

try:
    import TLessonBiz_pb2
except ImportError:
    TLessonBiz_pb2 = None

PUSH_WIN_STAT = 303003


def main():
    port, count, wait = int(sys.argv[1]), int(sys.argv[2]), float(sys.argv[3])
    socks = [socket.create_connection(("127.0.0.1", port), timeout=30) for _ in range(count)]
    print("ports " + " ".join(str(s.getsockname()[1]) for s in socks), flush=True)
    state = [{"pushes": [], "countersInOrder": True, "closed": False, "buffer": bytearray(),
              "winStatPpt": []} for _ in socks]
    selector = selectors.DefaultSelector()
    for index, sock in enumerate(socks):
        sock.setblocking(False)
        selector.register(sock, selectors.EVENT_READ, index)
    error = None
    deadline = time.monotonic() + wait
    open_count = count
    while open_count and time.monotonic() < deadline:
        for key, _ in selector.select(timeout=max(0.0, min(1.0, deadline - time.monotonic()))):
            device = state[key.data]
            try:
                chunk = key.fileobj.recv(1 << 16)
            except BlockingIOError:
                continue
            except ConnectionResetError:
                chunk = b""
            if not chunk:
                device["closed"] = True
                selector.unregister(key.fileobj)
                open_count -= 1
                continue
            buffer = device["buffer"]
            buffer += chunk
            while len(buffer) >= 16:
                cmd, counter, body_len, files_len = struct.unpack(">iiii", buffer[:16])
                if body_len < 0 or files_len < 0:
                    error = "negative length in a push"
                    break
                if len(buffer) < 16 + body_len + files_len:
                    break
                if counter != len(device["pushes"]):
                    device["countersInOrder"] = False
                device["pushes"].append(cmd)
                if cmd == PUSH_WIN_STAT and TLessonBiz_pb2 is not None:
                    push = TLessonBiz_pb2.PushWinStat()
                    push.ParseFromString(bytes(buffer[16:16 + body_len]))
                    device["winStatPpt"].append(push.winStat.ppt)
                del buffer[:16 + body_len + files_len]
    report = [{"pushes": d["pushes"], "countersInOrder": d["countersInOrder"], "closed": d["closed"],
               "leftover": len(d["buffer"]), "winStatPpt": d["winStatPpt"]} for d in state]
    print(json.dumps({"devices": report, "error": error}), flush=True)
    for sock in socks:
        sock.close()


if __name__ == "__main__":
    main()
