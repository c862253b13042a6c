#!/usr/bin/python3
"""The teacher's handheld from outside the host's process, driven step by step: the test writes
one JSON command a line on stdin and reads one JSON reply a line on stdout, so it can change
the host's windows between two requests.

    handheld_peer.py PORT [RCVBUF]

The peer connects to 127.0.0.1:PORT (with a receive buffer of RCVBUF bytes when given) and
prints {"local_port": p}. Commands:

    {"send": [FRAME, ...]}   writes the frames back to back, then reads until each has its
                             answer: {"responses": [...], "pushes": [...], "frames": [...],
                             "closed"}, where "frames" lists every frame read in order as
                             {"kind": "push"|"response", "cmd", "counter" (pushes)}; with
                             "tolerateClose": true a connection the host closes under way
                             ends the reading with "closed": true instead of an error
    {"pushes": n, "wait": s} reads n pushes within s seconds: {"pushes": [...]}
    {"quiet": s}             reads whatever comes within s seconds:
                             {"pushes": [...], "closed": bool}
    {"stall": true}          stops reading until the next command: {"stalled": true}
    {"close": true}          closes the connection and ends the run

FRAMEs are device_peer.py's (cmd, seq, body). Pushes are decoded as device_peer.py decodes
them; their counters are reported, not checked. Any frame that does not add up ends the run
with {"error": ...}.
"""
import json
import socket
import struct
import sys

import device_peer
from device_peer import PeerError, body_bytes, read_exact, response_command

TIMEOUT = 60.0


def read_frame(sock):
    """The next frame, a push or a response, decoded."""
    cmd = struct.unpack(">i", read_exact(sock, 4))[0]
    if cmd in device_peer.PUSH_TYPES:
        counter, body_len, files_len = struct.unpack(">iii", read_exact(sock, 12))
        return "push", decode_push(sock, cmd, counter, body_len, files_len)
    seq, status, body_len, files_len = struct.unpack(">iiii", read_exact(sock, 16))
    body = read_exact(sock, body_len)
    files = read_exact(sock, files_len)
    response = {"cmd": cmd, "seq": seq, "status": status, "body": body.hex()}
    if status == device_peer.EXCEPTION:
        error = device_peer.Exception_pb2.STCException()
        error.ParseFromString(body)
        response["exception"] = {"cmd": error.cmd, "type": error.type}
    elif cmd in device_peer.RESPONSE_TYPES:
        message = device_peer.message_class(device_peer.RESPONSE_TYPES[cmd])()
        message.ParseFromString(body)
        response["complete"] = message.IsInitialized()
        response["fields"] = device_peer.json_format.MessageToDict(message, preserving_proto_field_name=True)
    response["filesLength"] = len(files)
    response["files"] = files.hex()
    return "response", response


def decode_push(sock, cmd, counter, body_len, files_len):
    body = read_exact(sock, body_len)
    read_exact(sock, files_len)
    push = {"cmd": cmd, "counter": counter, "body": body.hex()}
    message = device_peer.message_class(device_peer.PUSH_TYPES[cmd])()
    message.ParseFromString(body)
    if not message.IsInitialized():
        raise PeerError("push %d without its required fields" % cmd)
    push["fields"] = device_peer.json_format.MessageToDict(message, preserving_proto_field_name=True)
    return push


def send(sock, frames, tolerate_close=False):
    data = b""
    wanted = []
    for frame in frames:
        body = body_bytes(frame.get("body"))
        data += struct.pack(">iiii", frame["cmd"], frame["seq"], len(body), 0) + body
        wanted.append(response_command(frame["cmd"]))
    reply = {"responses": [], "pushes": [], "frames": [], "closed": False}
    try:
        sock.sendall(data)
    except (BrokenPipeError, ConnectionResetError):
        if not tolerate_close:
            raise
        reply["closed"] = True
        return reply
    while len(reply["responses"]) < len(wanted):
        try:
            kind, frame = read_frame(sock)
        except (PeerError, ConnectionResetError):
            # The host may close the connection under way (the lesson ended).
            if not tolerate_close:
                raise
            reply["closed"] = True
            break
        if kind == "push":
            reply["pushes"].append(frame)
            reply["frames"].append({"kind": kind, "cmd": frame["cmd"], "counter": frame["counter"]})
        else:
            reply["responses"].append(frame)
            reply["frames"].append({"kind": kind, "cmd": frame["cmd"]})
    return reply


def read_pushes(sock, count, wait):
    sock.settimeout(wait)
    pushes = []
    try:
        while len(pushes) < count:
            kind, frame = read_frame(sock)
            if kind != "push":
                raise PeerError("an answer nobody asked for: %d" % frame["cmd"])
            pushes.append(frame)
    except socket.timeout:
        pass
    finally:
        sock.settimeout(TIMEOUT)
    return {"pushes": pushes}


def quiet(sock, wait):
    sock.settimeout(wait)
    pushes = []
    closed = False
    try:
        while True:
            kind, frame = read_frame(sock)
            pushes.append(frame)
    except socket.timeout:
        pass
    except (PeerError, ConnectionResetError):
        closed = True
    finally:
        sock.settimeout(TIMEOUT)
    return {"pushes": pushes, "closed": closed}


def main():
    port = int(sys.argv[1])
    sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    if len(sys.argv) > 2:
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, int(sys.argv[2]))
    sock.settimeout(TIMEOUT)
    sock.connect(("127.0.0.1", port))
    print(json.dumps({"local_port": sock.getsockname()[1]}), flush=True)
    for line in sys.stdin:
        command = json.loads(line)
        try:
            if "send" in command:
                reply = send(sock, command["send"], command.get("tolerateClose", False))
            elif "pushes" in command:
                reply = read_pushes(sock, command["pushes"], command.get("wait", 10.0))
            elif "quiet" in command:
                reply = quiet(sock, command["quiet"])
            elif "stall" in command:
                reply = {"stalled": True}
            elif "close" in command:
                break
            else:
                reply = {"error": "unknown command " + line}
        except (PeerError, OSError) as e:
            reply = {"error": repr(e)}
        print(json.dumps(reply), flush=True)
        if "error" in reply:
            break
    sock.close()


if __name__ == "__main__":
    main()
