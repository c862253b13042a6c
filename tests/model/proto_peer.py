#!/usr/bin/python3
"""Reads wire records written by the host, as a device would, and answers with what it saw.

For every <Type>.<n>.bin in the folder: parses it as omx3.<Type>, writes <Type>.<n>.json
(the fields as Python saw them, plus whether required fields were all present) and
<Type>.<n>.back (the record serialised again by Python).
"""
import glob
import json
import os
import sys

import Communal_pb2
import LessonBiz_pb2
from google.protobuf import json_format

MODULES = (Communal_pb2, LessonBiz_pb2)


def message_class(name):
    for module in MODULES:
        if hasattr(module, name):
            return getattr(module, name)
    raise SystemExit("unknown record " + name)


def main(folder):
    for path in sorted(glob.glob(os.path.join(folder, "*.bin"))):
        stem = path[:-4]
        name = os.path.basename(stem).split(".")[0]
        msg = message_class(name)()
        with open(path, "rb") as f:
            msg.ParseFromString(f.read())
        missing = msg.FindInitializationErrors()
        out = {
            "initialized": not missing,
            "missing": missing,
            "message": json_format.MessageToDict(msg, preserving_proto_field_name=True),
        }
        with open(stem + ".json", "w", encoding="utf-8") as f:
            json.dump(out, f, ensure_ascii=False)
        with open(stem + ".back", "wb") as f:
            f.write(msg.SerializePartialToString())


if __name__ == "__main__":
    main(sys.argv[1])
