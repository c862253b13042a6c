#!/usr/bin/python3
"""The include-graph check over small trees: which circles it refuses and which it lets pass."""
import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(
    os.path.dirname(__file__), '..', '..', 'scripts', 'ui-include-graph')


def tree(root, files):
    for path, includes in files.items():
        os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
        with open(os.path.join(root, path), 'w') as f:
            f.write(''.join(f'#include "{name}"\n' for name in includes))
            f.write('#include <QWidget>\n#include "Outside.pb.h"\n')


# name, files (path: includes in order), extra arguments, exit code, text the output holds
CASES = [
    ('circle across two folders',
     {'a/A.h': ['b/B.h'], 'b/B.h': [], 'b/B.cpp': ['B.h', 'a/A.h']}, [], 1, 'a/A -> b/B'),
    ('circle inside one folder',
     {'a/A.h': [], 'a/A.cpp': ['A.h', 'B.h'], 'a/B.h': [], 'a/B.cpp': ['B.h', 'A.h']}, [], 0,
     'circle inside a'),
    ('a companion source belongs to the header it includes first',
     {'a/A.h': [], 'a/ARun.cpp': ['A.h', 'b/B.h'], 'b/B.h': [], 'b/B.cpp': ['B.h', 'a/A.h']}, [], 1,
     'b/B -> a/A'),
    ('declarations defined beside the view break the circle',
     {'wall/W.h': [], 'wall/W.cpp': ['W.h', 'detail/Open.h'], 'detail/Open.h': [],
      'detail/D.h': [], 'detail/DOpen.cpp': ['D.h', 'Open.h'], 'detail/D.cpp': ['D.h', 'push/P.h'],
      'push/P.h': [], 'push/P.cpp': ['P.h', 'wall/W.h']}, [], 0, 'no circle across folders'),
    ('a bare name of an exported folder is followed',
     {'base/Base.h': [], 'base/Base.cpp': ['Base.h', 'forms/F.h'], 'forms/F.h': ['Base.h']}, [], 1,
     'circle across base, forms'),
    ('skipped files take their arrows with them',
     {'Ctl.h': [], 'Ctl.cpp': ['Ctl.h', 'forms/F.h'], 'forms/F.h': [], 'forms/F.cpp': ['F.h', 'Ctl.h']},
     ['--skip', 'Ctl*'], 0, 'leaving out Ctl*'),
    ('a private header included from outside',
     {'remote/R.h': [], 'remote/R.cpp': ['R.h', 'Reg.h'], 'Reg.h': [], 'forms/F.cpp': ['remote/R.h']},
     ['--private', 'remote'], 1, 'forms/F.cpp includes remote/R.h'),
    ('a private folder reached only from inside',
     {'remote/R.h': [], 'remote/R.cpp': ['R.h', 'Reg.h'], 'Reg.h': [], 'forms/F.cpp': ['Reg.h']},
     ['--private', 'remote'], 0, 'no header of remote/ included from outside'),
    ('a misspelt private folder',
     {'remote/R.h': [], 'forms/F.cpp': ['remote/R.h']}, ['--private', 'remotes'], 1, 'no files in remotes/'),
]


class IncludeGraphTest(unittest.TestCase):
    def test_cases(self):
        for name, files, extra, code, text in CASES:
            with self.subTest(name), tempfile.TemporaryDirectory(prefix='omx-graph-') as root:
                tree(root, files)
                run = subprocess.run([sys.executable, SCRIPT, *extra, root], capture_output=True, text=True,
                                     timeout=60)
                self.assertEqual(run.returncode, code, run.stdout + run.stderr)
                self.assertIn(text, run.stdout)


if __name__ == '__main__':
    unittest.main()
