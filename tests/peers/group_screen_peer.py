#!/usr/bin/python3
"""Group screens from outside the host's process, each on a connection and a thread of its own,
reading responses and pushes as they come.

    group_screen_peer.py PORT SCRIPT

SCRIPT is JSON: {"screens": [SCREEN...], "timeout": s}. A SCREEN is {"num", "W", "H",
"pushes": n (pushes to read before it is done), "untilTag": t (instead: read until the push
tagged t), "requests": n (GET_TEAM_SCREEN_STATUS sent
while it reads, default 0), "delay": s (before it logs in), "stall": s (after its login it reads
nothing for s seconds, then reads until the host drops it, logs in again on a new connection and
reads its n pushes there)}.

Every screen logs in with TEAM_LOGIN; once all without a delay have, the peer prints
{"ready": true} on a line of its own. At the end it prints one JSON report: per screen its
pushes in arrival order as [cmd, counter, tag] (tag: PushTeamActClose's actNum, or the number
at the end of PushTeamUpdate's account), its answers' commands, and for a stalled screen whether
the host dropped it and what its second login answered. A push counter that skips, a frame that
does not add up or a read that outlasts the timeout fails the screen.
"""
import json
import socket
import struct
import sys
import threading
import time

import Exception_pb2
import Team_pb2

TEAM_LOGIN = 701001
GET_TEAM_SCREEN_STATUS = 703003
PUSHES = {702001, 702003, 702005, 702007, 702009, 7020011, 703001}


class PeerError(Exception):
    pass


def read_exact(sock, size):
    data = bytearray()
    while len(data) < size:
        chunk = sock.recv(min(size - len(data), 1 << 20))
        if not chunk:
            raise PeerError("closed inside a frame after %d of %d bytes" % (len(data), size))
        data += chunk
    return bytes(data)


def tag_of(cmd, body):
    if cmd == 702009:
        m = Team_pb2.PushTeamActClose()
        m.ParseFromString(body)
        return m.actNum
    if cmd == 702003:
        m = Team_pb2.PushTeamUpdate()
        m.ParseFromString(body)
        digits = m.account.lstrip("x")
        return int(digits) if digits else -1
    return None


class Screen:
    def __init__(self, port, spec, timeout, ready):
        self.port = port
        self.spec = spec
        self.timeout = timeout
        self.ready = ready
        self.report = {"num": spec["num"], "pushes": [], "answers": []}
        self.lock = threading.Lock()  # one writer of requests at a time
        self.counter = 0

    def connect(self, again=False):
        sock = socket.create_connection(("127.0.0.1", self.port), timeout=self.timeout)
        self.counter = None if again else 0
        return sock

    def send(self, sock, cmd, seq, body):
        with self.lock:
            sock.sendall(struct.pack(">iiii", cmd, seq, len(body), 0) + body)

    def login(self, sock):
        req = Team_pb2.TeamLoginReq(num=self.spec["num"], W=self.spec.get("W", 1920), H=self.spec.get("H", 1080))
        self.send(sock, TEAM_LOGIN, 1, req.SerializeToString())
        return self.read_until_answer(sock, TEAM_LOGIN + 1)

    def read_frame(self, sock):
        """One frame: ("push", cmd, counter, body) or ("answer", cmd, status, body)."""
        cmd = struct.unpack(">i", read_exact(sock, 4))[0]
        if cmd in PUSHES:
            counter, body_len, files_len = struct.unpack(">iii", read_exact(sock, 12))
            # A screen that logs in again keeps its counter: its new connection goes on from it.
            if self.counter is None:
                self.counter = counter
            if counter != self.counter:
                raise PeerError("push counter %d where %d was due" % (counter, self.counter))
            self.counter += 1
            body = read_exact(sock, body_len)
            read_exact(sock, files_len)
            return ("push", cmd, counter, body)
        seq, status, body_len, files_len = struct.unpack(">iiii", read_exact(sock, 16))
        body = read_exact(sock, body_len)
        read_exact(sock, files_len)
        return ("answer", cmd, status, body)

    def read_until_answer(self, sock, cmd):
        while True:
            frame = self.read_frame(sock)
            if frame[0] == "push":
                self.record(frame)
                continue
            if frame[1] != cmd:
                raise PeerError("answer %d where %d was due" % (frame[1], cmd))
            self.report["answers"].append(frame[1])
            return frame

    def record(self, frame):
        _, cmd, counter, body = frame
        self.report["pushes"].append([cmd, counter, tag_of(cmd, body)])

    def requests(self, sock, count):
        for i in range(count):
            try:
                self.send(sock, GET_TEAM_SCREEN_STATUS, 100 + i, b"")
            except OSError as e:
                self.report["sendError"] = repr(e)
                return
            time.sleep(0.002)

    def read_pushes(self, sock, wanted, answers_due, until_tag=None):
        # Pushes can overtake the login's answer: those read while waiting for it count too.
        got = len(self.report["pushes"])
        answers = 0
        seen_tag = until_tag is not None and any(p[2] == until_tag for p in self.report["pushes"])
        while (got < wanted if until_tag is None else not seen_tag) or answers < answers_due:
            frame = self.read_frame(sock)
            if frame[0] == "push":
                self.record(frame)
                got += 1
                seen_tag = seen_tag or self.report["pushes"][-1][2] == until_tag
            else:
                if frame[1] != GET_TEAM_SCREEN_STATUS + 1 or frame[2] != 0:
                    raise PeerError("unexpected answer %d status %d" % (frame[1], frame[2]))
                self.report["answers"].append(frame[1])
                answers += 1

    def run(self):
        try:
            if self.spec.get("delay"):
                time.sleep(self.spec["delay"])
            sock = self.connect()
            self.login(sock)
            if not self.spec.get("delay"):
                self.ready.wait_and_count()
            if self.spec.get("stall"):
                time.sleep(self.spec["stall"])
                sock.settimeout(self.timeout)
                dropped = False
                try:
                    while True:
                        if not sock.recv(1 << 20):
                            dropped = True
                            break
                except (ConnectionResetError, socket.timeout):
                    dropped = True
                sock.close()
                self.report["dropped"] = dropped
                self.report["pushes"] = []
                sock = self.connect(again=True)
                relogin = self.login(sock)
                login = Team_pb2.TeamLoginRes()
                login.ParseFromString(relogin[3])
                self.report["relogin"] = {"status": relogin[2], "num": login.num}
                self.ready.count_late()
            requests = self.spec.get("requests", 0)
            sender = threading.Thread(target=self.requests, args=(sock, requests))
            sender.start()
            self.read_pushes(sock, self.spec.get("pushes", 0), requests, self.spec.get("untilTag"))
            sender.join()
            sock.close()
        except (PeerError, OSError) as e:
            self.report["error"] = repr(e)
            self.ready.wait_and_count(failed=True)


class Ready:
    """Prints the ready line once every screen without a delay has logged in."""

    def __init__(self, count):
        self.count = count
        self.cond = threading.Condition()
        self.printed = False

    def wait_and_count(self, failed=False):
        with self.cond:
            if self.printed:
                return
            self.count -= 1
            if self.count <= 0 or failed:
                self.printed = True
                print(json.dumps({"ready": not failed}), flush=True)

    def count_late(self):
        print(json.dumps({"relogged": True}), flush=True)


def main():
    port = int(sys.argv[1])
    script = json.loads(sys.argv[2])
    timeout = script.get("timeout", 60.0)
    ready = Ready(sum(1 for s in script["screens"] if not s.get("delay")))
    screens = [Screen(port, spec, timeout, ready) for spec in script["screens"]]
    threads = [threading.Thread(target=s.run) for s in screens]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    reports = [s.report for s in screens]
    print(json.dumps({"screens": reports}), flush=True)
    sys.exit(1 if any("error" in r for r in reports) else 0)


if __name__ == "__main__":
    main()
