#!/usr/bin/python3
"""A student device from outside the host's process: discovery datagrams, request frames,
responses and pushes, each read byte for byte as a device reads them.

    device_peer.py tcp PORT SCRIPT      SCRIPT is JSON: {"frames": [FRAME...], "responses": n}
    device_peer.py udp PORT SCRIPT      SCRIPT is JSON: {"datagrams": ["hex", ...]}
    device_peer.py push PORT SCRIPT     SCRIPT is JSON: {"pushes": n, "closeWait": s}

In push mode the peer connects, prints {"local_port": p} on a line of its own (the host binds
a user to that connection), then reads n push frames, each decoded by its command into the
fields it carries, and prints its report as in tcp mode.

A FRAME is {"cmd", "seq", "body": hex or {"type": name, "fields": {...}, "padTo": n},
optional "bodyLength" and "attachLength" (header values that differ from what is sent),
"attach": n (bytes of attachment sent, default the header's), "trailer": hex (bytes sent
right behind, in the same write: a refused frame's host must not read them as a frame),
"answered": false (no response expected), "pushes": n (push frames expected before the
response)}. The peer writes every frame, reads the answers and prints one JSON report:
each response with its header, its body as hex, the STCException it carries, the files as hex;
"closed" says whether the host closed the connection within "closeWait" seconds (default
1) after the last answer; "extra" counts
bytes that arrived beyond the frames. Any frame that does not add up fails the run.
"""
import json
import socket
import struct
import sys

import Communal_pb2
import Exception_pb2
import LessonBiz_pb2
import TLessonBiz_pb2

from google.protobuf import json_format

MODULES = (LessonBiz_pb2, TLessonBiz_pb2, Communal_pb2, Exception_pb2)
# The body of each push a student device receives.
PUSH_TYPES = {
    301005: "PushAct", 301007: "PushActClose", 301009: "PushGroup", 301011: "PushSelectGroup",
    301015: "PushStudentState", 301017: "PushMark", 301019: "PushMarkClose", 301021: "PushQuick",
    301023: "PushQuickClose", 301025: "PushRandom", 301027: "PushSecondSignin",
    302069: "PushActCorrect", 302075: "PushActExtendReply", 302077: "PushCloseActExtendReply",
    302093: "PushApplyResult",
}
EXCEPTION = 101000
TIMEOUT = 60.0


def fail(text):
    print(json.dumps({"error": text}))
    sys.exit(1)


def message_class(name):
    for module in MODULES:
        if hasattr(module, name):
            return getattr(module, name)
    fail("unknown message " + name)


def body_bytes(body):
    if isinstance(body, dict):
        message = message_class(body["type"])()
        for key, value in body.get("fields", {}).items():
            setattr(message, key, value)
        pad_to = body.get("padTo")
        if pad_to:
            # Grows the first string field until the message is exactly pad_to bytes.
            field = next(f.name for f in message.DESCRIPTOR.fields if f.type == f.TYPE_STRING)
            setattr(message, field, "")
            base = len(message.SerializePartialToString())
            for extra in range(1, 6):  # bytes the length varint grows by
                setattr(message, field, "x" * max(0, pad_to - base - extra + 1))
                if len(message.SerializePartialToString()) == pad_to:
                    break
            else:
                fail("cannot pad %s to %d bytes" % (body["type"], pad_to))
        return message.SerializePartialToString()
    return bytes.fromhex(body or "")


def read_exact(sock, size):
    data = bytearray()
    while len(data) < size:
        chunk = sock.recv(min(size - len(data), 1 << 20))
        if not chunk:
            fail("the host closed inside a frame after %d of %d bytes" % (len(data), size))
        data += chunk
    return bytes(data)


def read_files(sock, size):
    return read_exact(sock, size)


def read_response(sock):
    cmd, seq, status, body_len, files_len = struct.unpack(">iiiii", read_exact(sock, 20))
    if body_len < 0 or files_len < 0:
        fail("negative length in a response: %d %d" % (body_len, files_len))
    body = read_exact(sock, body_len)
    files = read_files(sock, files_len)
    response = {"cmd": cmd, "seq": seq, "status": status, "bodyLength": body_len,
                "filesLength": files_len, "body": body.hex(), "files": files.hex()}
    if status == EXCEPTION:
        error = Exception_pb2.STCException()
        error.ParseFromString(body)
        if not error.IsInitialized():
            fail("an error reply without its required fields")
        response["exception"] = {"cmd": error.cmd, "type": error.type, "params": list(error.params)}
    return response


def read_push(sock, counter):
    """One push frame: command, push counter, body length, files length, body, files. The
    counter must be the one this device expects next."""
    cmd, count, body_len, files_len = struct.unpack(">iiii", read_exact(sock, 16))
    if count != counter:
        fail("push counter %d where %d was due" % (count, counter))
    body = read_exact(sock, body_len)
    files = read_files(sock, files_len)
    push = {"cmd": cmd, "counter": count, "bodyLength": body_len, "filesLength": files_len,
            "body": body.hex(), "files": files.hex()}
    if cmd in PUSH_TYPES:
        message = message_class(PUSH_TYPES[cmd])()
        message.ParseFromString(body)
        if not message.IsInitialized():
            fail("push %d without its required fields" % cmd)
        # Only the fields on the wire: an absent optional field stays absent.
        push["fields"] = json_format.MessageToDict(message, preserving_proto_field_name=True)
    return push


def closed_after(sock, wait):
    """Whether the host closed the connection within wait seconds, and the count of bytes that
    arrived beyond the frames meanwhile (0 when it stays silent)."""
    sock.settimeout(wait)
    extra = 0
    try:
        while True:
            chunk = sock.recv(65536)
            if not chunk:
                return True, extra
            extra += len(chunk)
    except socket.timeout:
        return False, extra
    except ConnectionResetError:
        return True, extra


def run_tcp(port, script):
    sock = socket.create_connection(("127.0.0.1", port), timeout=TIMEOUT)
    report = {"local_port": sock.getsockname()[1], "responses": [], "pushes": []}
    counter = script.get("firstCounter", 0)
    for frame in script["frames"]:
        body = body_bytes(frame.get("body"))
        body_len = frame.get("bodyLength", len(body))
        attach_len = frame.get("attachLength", 0)
        attach = frame.get("attach", max(attach_len, 0))
        header = struct.pack(">iiii", frame["cmd"], frame["seq"], body_len, attach_len)
        trailer = bytes.fromhex(frame.get("trailer", ""))
        try:
            sock.sendall(header + body + (trailer if not attach else b""))
            chunk = b"\x5a" * min(attach, 1 << 20)
            left = attach
            while left > 0:
                sock.sendall(chunk[:left])
                left -= min(left, len(chunk))
            if attach and trailer:
                sock.sendall(trailer)
        except (BrokenPipeError, ConnectionResetError):
            report["send_failed"] = True
        for _ in range(frame.get("pushes", 0)):
            report["pushes"].append(read_push(sock, counter))
            counter += 1
        if frame.get("answered", True):
            report["responses"].append(read_response(sock))
    report["closed"], report["extra"] = closed_after(sock, script.get("closeWait", 1.0))
    sock.close()
    return report


def run_push(port, script):
    sock = socket.create_connection(("127.0.0.1", port), timeout=TIMEOUT)
    print(json.dumps({"local_port": sock.getsockname()[1]}), flush=True)
    report = {"pushes": []}
    for counter in range(script["pushes"]):
        report["pushes"].append(read_push(sock, counter))
    report["closed"], report["extra"] = closed_after(sock, script.get("closeWait", 0.5))
    sock.close()
    return report


def run_udp(port, script):
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.bind(("127.0.0.1", 0))
    sock.settimeout(script.get("wait", 10.0))
    answers = []
    for datagram in script["datagrams"]:
        sock.sendto(bytes.fromhex(datagram), ("127.0.0.1", port))
        try:
            data, sender = sock.recvfrom(65536)
        except socket.timeout:
            answers.append(None)
            continue
        answer = {"hex": data.hex(), "from_port": sender[1]}
        command = struct.unpack(">i", data[:4])[0] if len(data) >= 4 else None
        answer["cmd"] = command
        lesson = Communal_pb2.FindLesson()
        lesson.ParseFromString(data[4:])
        if not lesson.IsInitialized():
            fail("a discovery answer without its required fields")
        answer["courseName"] = lesson.courseName
        answer["teacherName"] = lesson.teacherName
        answer["port"] = lesson.port
        answer["fields"] = [f.name for f, _ in lesson.ListFields()]
        answers.append(answer)
    return {"answers": answers}


def main():
    if len(sys.argv) != 4 or sys.argv[1] not in ("tcp", "udp", "push"):
        fail(__doc__)
    script = json.loads(sys.argv[3])
    run = {"tcp": run_tcp, "udp": run_udp, "push": run_push}[sys.argv[1]]
    print(json.dumps(run(int(sys.argv[2]), script)))


if __name__ == "__main__":
    main()
