#!/usr/bin/python3
"""One group screen that logs in from its own loopback address and reports the display mode it
is told, one JSON line each on stdout:

    team_status_peer.py PORT ADDRESS NUM

  {"event": "login"}                                  its TEAM_LOGIN was answered
  {"event": "status", "mode": m, "ids": [...]}        a PUSH_TEAM_SCREEN_STATUS
  {"event": "answer", "mode": m, "ids": [...]}        the answer to a GET_TEAM_SCREEN_STATUS
  {"event": "closed"}                                 the host closed the connection

A line "ask" on stdin sends GET_TEAM_SCREEN_STATUS; end of stdin ends the peer.
"""
import json
import socket
import struct
import sys
import threading

import Team_pb2

TEAM_LOGIN = 701001
GET_TEAM_SCREEN_STATUS = 703003
PUSH_TEAM_SCREEN_STATUS = 703001
PUSHES = {702001, 702003, 702005, 702007, 702009, 7020011, 703001}


def emit(**fields):
    sys.stdout.write(json.dumps(fields) + "\n")
    sys.stdout.flush()


def read_exact(sock, size):
    data = bytearray()
    while len(data) < size:
        chunk = sock.recv(size - len(data))
        if not chunk:
            raise EOFError
        data += chunk
    return bytes(data)


def status_of(message):
    return {"mode": message.status.mode, "ids": list(message.status.ids)}


def read(sock):
    try:
        while True:
            cmd = struct.unpack(">i", read_exact(sock, 4))[0]
            if cmd in PUSHES:
                _, body_len, files_len = struct.unpack(">iii", read_exact(sock, 12))
            else:
                _, _, body_len, files_len = struct.unpack(">iiii", read_exact(sock, 16))
            body = read_exact(sock, body_len)
            read_exact(sock, files_len)
            if cmd == TEAM_LOGIN + 1:
                emit(event="login")
            elif cmd == PUSH_TEAM_SCREEN_STATUS:
                m = Team_pb2.PushTeamScreenStatus()
                m.ParseFromString(body)
                emit(event="status", **status_of(m))
            elif cmd == GET_TEAM_SCREEN_STATUS + 1:
                m = Team_pb2.TeamScreenStatusRes()
                m.ParseFromString(body)
                emit(event="answer", **status_of(m))
    except (EOFError, OSError):
        emit(event="closed")


def main():
    port, address, num = int(sys.argv[1]), sys.argv[2], int(sys.argv[3])
    sock = socket.create_connection(("127.0.0.1", port), timeout=None, source_address=(address, 0))
    threading.Thread(target=read, args=(sock,), daemon=True).start()
    login = Team_pb2.TeamLoginReq(num=num, W=1920, H=1080).SerializeToString()
    sock.sendall(struct.pack(">iiii", TEAM_LOGIN, 1, len(login), 0) + login)
    seq = 2
    for line in sys.stdin:
        if line.strip() == "ask":
            sock.sendall(struct.pack(">iiii", GET_TEAM_SCREEN_STATUS, seq, 0, 0))
            seq += 1
    sock.close()


if __name__ == "__main__":
    main()
