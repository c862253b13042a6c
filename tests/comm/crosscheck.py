"""The Python device peer and the host must put the same bytes on the wire.

Runs the C++ sample writer, builds the same samples with the Python modules generated
from the same schema files, and compares byte for byte both ways."""
import os
import subprocess
import sys

from google.protobuf import symbol_database, text_format

import Communal_pb2  # noqa: F401  (registers the types)
import Exception_pb2  # noqa: F401
import LessonBiz_pb2  # noqa: F401
import P2P_pb2  # noqa: F401
import RoomBiz_pb2  # noqa: F401
import TLessonBiz_pb2  # noqa: F401
import Team_pb2  # noqa: F401
from mode import Learn_pb2  # noqa: F401

HERE = os.path.dirname(os.path.abspath(__file__))
SAMPLES = os.path.join(HERE, 'samples.txt')


def python_samples():
    db = symbol_database.Default()
    out = []
    with open(SAMPLES, encoding='utf-8') as f:
        for line in f:
            line = line.rstrip('\n')
            if not line or line.startswith('#'):
                continue
            name, text = line.split('\t', 1)
            msg = db.GetSymbol(name)()
            text_format.Parse(text, msg)
            out.append((name, msg))
    return out


def main():
    cpp = subprocess.run([sys.argv[1], SAMPLES], check=True, capture_output=True, text=True).stdout
    cpp_rows = [row.split('\t') for row in cpp.strip().split('\n')]
    py_rows = python_samples()
    failures = 0
    if len(cpp_rows) != len(py_rows):
        print(f'FAIL: {len(cpp_rows)} C++ samples, {len(py_rows)} Python samples')
        return 1
    files = set()
    for (cname, chex), (pname, pmsg) in zip(cpp_rows, py_rows):
        pbytes = pmsg.SerializePartialToString()
        ok = cname == pname and bytes.fromhex(chex) == pbytes
        reparsed = type(pmsg)()
        reparsed.ParseFromString(bytes.fromhex(chex))
        ok = ok and reparsed == pmsg
        files.add(pmsg.DESCRIPTOR.file.name)
        print(f'{"ok  " if ok else "FAIL"} {pname} ({len(pbytes)} bytes)')
        failures += not ok
    missing = {'Communal.proto', 'Exception.proto', 'LessonBiz.proto', 'TLessonBiz.proto', 'Team.proto',
               'RoomBiz.proto', 'mode/Learn.proto', 'P2P.proto'} - files
    if missing:
        print('FAIL: no sample from', sorted(missing))
        failures += 1
    print(f'{len(py_rows) - failures} passed, {failures} failed')
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
