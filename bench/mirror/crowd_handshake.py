#!/usr/bin/python3
"""New mirroring senders' handshake beside keep-alive crowds, against the same handshake on a
quiet receiver (the yardstick: the same senders, the same receiver, nothing else running).

    crowd_handshake.py RECEIVER_STUB [--senders N] [--rounds R]

Each round starts the receiver (ReceiverStub, a plain build), runs N senders from 127.0.0.3
one after the other on the quiet receiver, then twice more beside 12 keep-alive connections
from 127.0.0.20 on each of the ports 5000, 7000, 7100 and the side port (a request, a blank
line or an empty mirror packet every second, reconnecting at once when closed): once from an
address that set up a stream on 5000 (the data ports serve it, up to their bound per address),
once from one that set up nothing (the data ports refuse it at once, and it reconnects). A
handshake: pair-verify on the RTSP port, the mirroring SETUP, the data connection with the
stream's configuration, "/server-info" on the HTTP and side ports. Prints min/median/max of
each round's p99 and median, and how many handshakes failed.
"""
import argparse
import os
import statistics
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "peers"))

from mirror_receiver_peer import CROWD_PORTS, Sender, crowd_of_a_set_up_sender, http_ask  # noqa: E402
from mirror_sender_lib import Crowd, Stub, p99  # noqa: E402

# A decoder configuration record as a sender sends it (the receiver only stores it here).
RECORD = bytes.fromhex("01640016ffe1001967640016acd940a02ff9610000030001000003003c8f162d9601000568ebe3cb22c0")


class Clip:
    record = RECORD


def handshakes(st, count):
    took, failed = [], 0
    for n in range(count):
        start = time.time()
        try:
            s = Sender(st, "127.0.0.3", stream_id=200 + n)
            try:
                s.pair()
                s.setup_mirror()
                s.send_codec(Clip)
                http_ask("127.0.0.3", st.ports["airplay"], "/server-info")
                http_ask("127.0.0.3", st.ports["side"], "/server-info")
            finally:
                s.close()
            took.append(time.time() - start)
        except (AssertionError, OSError):
            failed += 1
    return took, failed


def spread(values):
    if not values:
        return "none completed"
    return f"{min(values):.1f} / {statistics.median(values):.1f} / {max(values):.1f}"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("stub")
    ap.add_argument("--senders", type=int, default=20)
    ap.add_argument("--rounds", type=int, default=5)
    a = ap.parse_args()
    kinds = ("quiet", "crowd set up", "crowd not set up")
    rows = {kind: ([], [], 0) for kind in kinds}
    for _ in range(a.rounds):
        st = Stub(a.stub, "--quiet")
        try:
            for kind in kinds:
                crowds, anchor = [], None
                if kind == "crowd set up":
                    anchor, crowds = crowd_of_a_set_up_sender(st, "127.0.0.20", most=300)
                elif kind == "crowd not set up":
                    crowds = [Crowd("127.0.0.21", st.ports[name], k, count=12, period=1.0, most=300)
                              for name, k in CROWD_PORTS]
                if crowds:
                    time.sleep(1.5)
                try:
                    took, failed = handshakes(st, a.senders)
                finally:
                    for c in crowds:
                        c.stop()
                    if anchor:
                        anchor.close()
                p99s, medians, fails = rows[kind]
                if took:
                    p99s.append(p99(took) * 1000)
                    medians.append(statistics.median(took) * 1000)
                rows[kind] = (p99s, medians, fails + failed)
        finally:
            st.stop()
    for kind, (p99s, medians, fails) in rows.items():
        print(f"{kind}: handshake p99 ms (min / median / max of {a.rounds} rounds) {spread(p99s)}; "
              f"median ms {spread(medians)}; failed {fails} of {a.rounds * a.senders}")


if __name__ == "__main__":
    main()
