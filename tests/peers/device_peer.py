#!/usr/bin/python3
"""A student device from outside the host's process: discovery datagrams, request frames,
responses and pushes, each read byte for byte as a device reads them.

    device_peer.py tcp PORT SCRIPT      SCRIPT is JSON: {"frames": [FRAME...], "responses": n}
    device_peer.py udp PORT SCRIPT      SCRIPT is JSON: {"datagrams": ["hex", ...]}
    device_peer.py push PORT SCRIPT     SCRIPT is JSON: {"pushes": n, "closeWait": s}
    device_peer.py swarm PORT SCRIPT    SCRIPT is JSON: {"devices": [tcp SCRIPT, ...]}

A group screen speaks the same frames on its own port: its requests and pushes (Team.proto)
are decoded alike.

In push mode the peer connects, prints {"local_port": p} on a line of its own (the host binds
a user to that connection), then reads n push frames, each decoded by its command into the
fields it carries, and prints its report as in tcp mode.

In swarm mode every device runs its own tcp script on a thread of its own, all at once; the
report is {"devices": [tcp report, ...]} in the order given.

A FRAME is {"cmd", "seq", "body": hex or {"type": name, "fields": {...}, "padTo": n},
optional "conn": k (the device's k-th connection, opened on its first frame; default 0),
optional "bodyLength" and "attachLength" (header values that differ from what is sent),
"attach": n (bytes of attachment sent, default the header's), "attachHex": hex (the
attachment's bytes themselves; attachLength defaults to their count), "attachRepeat": {"hex",
"count"} (those bytes count times, as attachHex), "trailer": hex (bytes sent
right behind, in the same write: a refused frame's host must not read them as a frame),
"answered": false (no response expected), "pushes": n (push frames expected before the
response), "pushesAfter": n (push frames read after the response), "delay": s (seconds waited
before the frame is sent), "waitFor": path (the frame is sent once that file exists, at most
TIMEOUT seconds later: a test's cue that it has set up what the frame must meet),
"await": [[k, cmd, n], ...] (after the response, pushes are read on
connection k until it has received n pushes of cmd), "from": address (the loopback address
connection k is made from, on the frame that opens it: a device of an address of its own),
"killAfter": pid (that process is sent SIGKILL as soon as the response was read: a host killed
at the acknowledgement); or {"barrier": true}: in swarm mode every device waits there until all
have reached it; or {"close": k}: connection k is closed (a later frame on k opens a new one);
or {"cue": path}: the file is made, a cue to the test that the device got there. The peer writes every frame, reads the answers and prints one JSON report:
each response with its header, its body as hex, the STCException it carries, the fields of
its response message when the command's answer type is known ("complete": whether every
required field was there), the files as hex; pushes that
arrive before a response are recorded in "pushes" with their connection; "closed" says whether the host closed the connection within "closeWait" seconds (default
1) after the last answer (null when the script closed connection 0 itself); "extra" counts
bytes that arrived beyond the frames. Any frame that does not add up fails the run.
"""
import json
import os
import signal
import socket
import struct
import sys
import threading
import time

import Communal_pb2
import Exception_pb2
import LessonBiz_pb2
import TLessonBiz_pb2
import Team_pb2

from google.protobuf import json_format

MODULES = (LessonBiz_pb2, TLessonBiz_pb2, Team_pb2, Communal_pb2, Exception_pb2)
# The body of each push a student device receives.
PUSH_TYPES = {
    301001: "PushGroupChat", 301003: "PushGroupChatQuash", 301005: "PushAct", 301007: "PushActClose", 301009: "PushGroup", 301011: "PushSelectGroup",
    301015: "PushStudentState", 301017: "PushMark", 301019: "PushMarkClose", 301021: "PushQuick",
    301023: "PushQuickClose", 301025: "PushRandom", 301027: "PushSecondSignin",
    302069: "PushActCorrect", 302075: "PushActExtendReply", 302077: "PushCloseActExtendReply",
    302093: "PushApplyResult", 303003: "PushWinStat",
    # A group screen's pushes (TCP 1235).
    702001: "PushTeam", 702003: "PushTeamUpdate", 702005: "PushTeamAct", 702007: "PushTeamActAnswer",
    702009: "PushTeamActClose", 7020011: "PushTeamChat", 703001: "PushTeamScreenStatus",
}
# Requests whose answer is not named after them: the login and the sign-in share the login's
# messages; the group screen's status question answers with the status itself.
ANSWER_ALIASES = {"LOGIN": "LessonLoginRes", "SIGN_IN": "LessonLoginRes",
                  "GET_TEAM_SCREEN_STATUS": "TeamScreenStatusRes"}


def response_types():
    """The body of each answer, by the answer's command, read from the generated descriptors:
    a request is answered under the next command number (named XXX_RES, or not named), with
    the message named after that answer (GET_MAX_RES: GetMaxRes) or after the request
    (TEAM_LOGIN: TeamLoginRes), underscores and case aside."""
    def key(name):
        return name.replace("_", "").lower()

    messages = {}
    commands = {}
    for module in MODULES:
        for name in module.DESCRIPTOR.message_types_by_name:
            messages.setdefault(key(name), name)
        for enum in module.DESCRIPTOR.enum_types_by_name.values():
            if enum.name == "Cmd":
                for value in enum.values:
                    commands.setdefault(value.number, value.name)
    types = {}
    for number, request in commands.items():
        answer = commands.get(number + 1, "")
        if request in ANSWER_ALIASES:
            types[number + 1] = ANSWER_ALIASES[request]
        elif request.endswith("_RES") or not (answer == "" or answer.endswith("_RES")):
            continue  # an answer itself, or a request followed by another request
        else:
            found = messages.get(key(answer)) or messages.get(key(request) + "res")
            if found:
                types[number + 1] = found
    return types


RESPONSE_TYPES = response_types()
EXCEPTION = 101000
HEART_BEAT = 100000
TIMEOUT = 60.0


class PeerError(Exception):
    pass


def fail(text):
    raise PeerError(text)


def message_class(name):
    for module in MODULES:
        if hasattr(module, name):
            return getattr(module, name)
    fail("unknown message " + name)


def body_bytes(body):
    if isinstance(body, dict):
        message = message_class(body["type"])()
        # Nested messages and repeated fields as protobuf's JSON mapping spells them.
        json_format.ParseDict(body.get("fields", {}), message)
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


def read_response(sock, expected=None, pushes=None, counter=None):
    """The next response; with expected (its command) the pushes that come first are read
    into pushes, counted from counter[0] on."""
    cmd = struct.unpack(">i", read_exact(sock, 4))[0]
    while expected is not None and cmd != expected:
        pushes.append(read_push(sock, counter[0], cmd))
        counter[0] = pushes[-1]["counter"] + 1
        cmd = struct.unpack(">i", read_exact(sock, 4))[0]
    seq, status, body_len, files_len = struct.unpack(">iiii", read_exact(sock, 16))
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
    elif cmd in RESPONSE_TYPES:
        message = message_class(RESPONSE_TYPES[cmd])()
        message.ParseFromString(body)
        # An empty answer from a stand-in handler is no fault of the wire: say so, go on.
        response["complete"] = message.IsInitialized()
        response["fields"] = json_format.MessageToDict(message, preserving_proto_field_name=True)
    return response


def read_push(sock, counter, cmd=None):
    """One push frame: command, push counter, body length, files length, body, files. The
    counter must be the one this device expects next. cmd: its command, already read."""
    if cmd is None:
        cmd = struct.unpack(">i", read_exact(sock, 4))[0]
    count, body_len, files_len = struct.unpack(">iii", read_exact(sock, 12))
    if counter is not None and count != counter:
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


def response_command(cmd):
    """The answer's command: the request's + 1 in 32-bit arithmetic, a heart beat's own."""
    return cmd if cmd == HEART_BEAT else ((cmd + 1 + 2**31) % 2**32) - 2**31


def run_tcp(port, script, barrier=None):
    socks = {}
    counters = {}

    def connection(k, source=None):
        if k not in socks:
            socks[k] = socket.create_connection(("127.0.0.1", port), timeout=TIMEOUT,
                                                source_address=(source, 0) if source else None)
            # "firstCounter": null takes the first push's counter as it comes (a user's counter
            # goes on across his connections).
            counters[k] = [script.get("firstCounter", 0)]
        return socks[k]

    first = script["frames"][0] if script["frames"] else {}
    report = {"local_port": connection(0, first.get("from") if first.get("conn", 0) == 0 else None)
              .getsockname()[1], "responses": [], "pushes": []}
    for frame in script["frames"]:
        if frame.get("barrier"):
            # Every device of the swarm gets here before any goes on.
            if barrier is not None:
                barrier.wait(TIMEOUT)
            continue
        if "close" in frame:
            socks.pop(frame["close"]).close()
            continue
        if "cue" in frame:
            open(frame["cue"], "w").close()
            continue
        k = frame.get("conn", 0)
        sock = connection(k, frame.get("from"))
        if frame.get("delay"):
            time.sleep(frame["delay"])
        if frame.get("waitFor"):
            cue_by = time.monotonic() + TIMEOUT
            while not os.path.exists(frame["waitFor"]) and time.monotonic() < cue_by:
                time.sleep(0.02)
        body = body_bytes(frame.get("body"))
        data = bytes.fromhex(frame["attachHex"]) if "attachHex" in frame else None
        if "attachRepeat" in frame:
            data = bytes.fromhex(frame["attachRepeat"]["hex"]) * frame["attachRepeat"]["count"]
        body_len = frame.get("bodyLength", len(body))
        attach_len = frame.get("attachLength", len(data) if data is not None else 0)
        attach = len(data) if data is not None else frame.get("attach", max(attach_len, 0))
        header = struct.pack(">iiii", frame["cmd"], frame["seq"], body_len, attach_len)
        trailer = bytes.fromhex(frame.get("trailer", ""))
        try:
            sock.sendall(header + body + (trailer if not attach else b""))
            if data is not None:
                sock.sendall(data)
            else:
                chunk = b"\x5a" * min(attach, 1 << 20)
                left = attach
                while left > 0:
                    sock.sendall(chunk[:left])
                    left -= min(left, len(chunk))
            if attach and trailer:
                sock.sendall(trailer)
        except (BrokenPipeError, ConnectionResetError):
            report["send_failed"] = True
        pushes = []
        for _ in range(frame.get("pushes", 0)):
            pushes.append(read_push(sock, counters[k][0]))
            counters[k][0] = pushes[-1]["counter"] + 1
        if frame.get("answered", True):
            response = read_response(sock, response_command(frame["cmd"]), pushes, counters[k])
            if frame.get("killAfter"):
                os.kill(frame["killAfter"], signal.SIGKILL)
            response["conn"] = k
            report["responses"].append(response)
        for _ in range(frame.get("pushesAfter", 0)):
            pushes.append(read_push(sock, counters[k][0]))
            counters[k][0] = pushes[-1]["counter"] + 1
        for push in pushes:
            push["conn"] = k
        report["pushes"] += pushes
        for j, cmd, n in frame.get("await", []):
            # Pushes that follow the answer on any connection: read until j has n of cmd.
            while sum(1 for p in report["pushes"] if p["conn"] == j and p["cmd"] == cmd) < n:
                push = read_push(connection(j), counters[j][0])
                counters[j][0] = push["counter"] + 1
                push["conn"] = j
                report["pushes"].append(push)
    report["closed"], report["extra"] = (closed_after(socks[0], script.get("closeWait", 1.0))
                                         if 0 in socks else (None, 0))
    for sock in socks.values():
        sock.close()
    return report


def run_swarm(port, script):
    devices = script["devices"]
    reports = [None] * len(devices)
    barrier = threading.Barrier(len(devices))

    def run(i):
        try:
            reports[i] = run_tcp(port, devices[i], barrier)
        except (PeerError, OSError, threading.BrokenBarrierError) as e:  # one device's failure is its report, the others go on
            reports[i] = {"error": repr(e)}

    threads = [threading.Thread(target=run, args=(i,)) for i in range(len(devices))]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    return {"devices": reports}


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
    if len(sys.argv) != 4 or sys.argv[1] not in ("tcp", "udp", "push", "swarm"):
        print(json.dumps({"error": __doc__}))
        sys.exit(1)
    script = json.loads(sys.argv[3])
    run = {"tcp": run_tcp, "udp": run_udp, "push": run_push, "swarm": run_swarm}[sys.argv[1]]
    try:
        print(json.dumps(run(int(sys.argv[2]), script)))
    except PeerError as e:
        print(json.dumps({"error": str(e)}))
        sys.exit(1)


if __name__ == "__main__":
    main()
