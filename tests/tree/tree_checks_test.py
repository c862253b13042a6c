#!/usr/bin/env python3
"""The two checks of the tree, over small planted trees: each fails on what it is there to catch
and passes once that is mended.

    tree_checks_test.py SCRIPTS_DIR CLANG_FORMAT_FILE
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

SCRIPTS = sys.argv[1]
STYLE = sys.argv[2]


def run(script, root):
    return subprocess.run([sys.executable, os.path.join(SCRIPTS, script), root], capture_output=True, text=True)


def write(root, path, text):
    full = os.path.join(root, path)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    with open(full, "w", encoding="utf-8") as f:
        f.write(text)


class ContributingCheck(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.root)
        write(self.root, "host/server/TCmdEntry.h", "template <class Req> void RegisterCmd(int command);\n"
                                                      "enum class TCaller { Anyone, Student };\n")
        write(self.root, "scripts/setup", "#!/bin/sh\n")

    def check(self, text):
        write(self.root, "CONTRIBUTING.md", text)
        return run("check-contributing", self.root)

    def test_cases(self):
        cases = [
            # (CONTRIBUTING text, passes, what the report names)
            ("Call `RegisterCmd<omx3::XxxReq>(omx3::XXX, TCaller::Student, handler)`.", True, ""),
            ("See `host/server/TCmdEntry.h`, `TCmdEntry.h`, `server/` and `scripts/setup`.", True, ""),
            ("Headers: `host/*/TCmd*.h`; run `scripts/setup --all` once.", True, ""),
            ("The handler checks the user (`RequireDevice`).", False, "RequireDevice"),
            ("Wrapped over two lines: `RegisterCmd(number,\nhandler)` and `Missing(number,\nhandler)`.", False,
             "Missing"),
            ("See `host/server/TDmServer.h`.", False, "host/server/TDmServer.h"),
            ("Run `scripts/tsan-model build-tsan`.", False, "scripts/tsan-model"),
            ("Globs match too: `comm/*.proto`.", False, "comm/*.proto"),
            ("Placeholders and the outside are not names: `XxxForm`, `tests/ui_<family>/`, "
             "`/usr/bin/python3`, `LSAN_OPTIONS=x`.\n```\nStaleInAFence\n```", True, ""),
        ]
        for text, passes, named in cases:
            with self.subTest(text=text):
                result = self.check(text)
                self.assertEqual(result.returncode == 0, passes, result.stdout + result.stderr)
                self.assertIn(named, result.stdout)


class FormatCheck(unittest.TestCase):
    def test_drift_is_named_and_mending_it_passes(self):
        root = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, root)
        shutil.copy(STYLE, os.path.join(root, ".clang-format"))
        write(root, "host/Good.cpp", "int Good() {\n    return 1;\n}\n")
        write(root, "host/Bad.h", "int  Bad( ){return 2;}\n")
        result = run("check-format", root)
        self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
        self.assertIn("host/Bad.h", result.stdout)
        self.assertNotIn("host/Good.cpp", result.stdout)
        subprocess.run(["clang-format", "-i", "--style=file", "host/Bad.h"], cwd=root, check=True)
        result = run("check-format", root)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
