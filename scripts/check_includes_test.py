#!/usr/bin/env python3
"""Tests of check_includes.py on small trees of its own."""

import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "check_includes.py")

RULES = """# Layers
```deps
lib/base:
lib/net: lib/base
lib/http: lib/net           # and, through it, lib/base
app: lib/http
main: app
buildinfo: lib/base
test/fixture: lib/base
tests: test/fixture
```
"""


class CheckIncludesTest(unittest.TestCase):
    def run_check(self, files, rules=RULES):
        with tempfile.TemporaryDirectory() as root:
            os.makedirs(os.path.join(root, "docs"))
            with open(os.path.join(root, "docs", "architecture.md"), "w") as f:
                f.write(rules)
            for path, text in files.items():
                full = os.path.join(root, path)
                os.makedirs(os.path.dirname(full), exist_ok=True)
                with open(full, "w") as f:
                    f.write(text)
            p = subprocess.run([sys.executable, SCRIPT, root], capture_output=True, text=True)
            return p.returncode, p.stdout + p.stderr

    def test_includes(self):
        cases = [
            # (name, files, problem texts expected; none: the tree passes)
            ("downward and transitive", {
                "lib/http/client.h": '#include "lib/net/conn.h"\n#include "lib/base/errors.h"\n',
                "app/app.cpp": '#include "app/app.h"\n#include "lib/base/errors.h"\n#include <vector>\n',
                "main.cpp": '#include "app/app.h"\n#include "lib/net/conn.h"\n',
                "build/gen/x.cpp": '#include "app/app.h"\n',  # build trees are not scanned
                "build-asan/gen/x.cpp": '#include "app/app.h"\n',
            }, []),
            ("upward", {
                "lib/net/conn.cpp": '#include "lib/base/errors.h"\n  #  include "lib/http/client.h"\n',
                "buildinfo/b.cpp": '#include "app/app.h"\n',
            }, ['lib/net/conn.cpp:2: includes "lib/http/client.h": lib/net may not include lib/http',
                'buildinfo/b.cpp:1: includes "app/app.h": buildinfo may not include app']),
            ("across to a package the line does not name", {
                "test/fixture/f.cpp": '#include "lib/net/conn.h"\n',
            }, ['test/fixture/f.cpp:1: includes "lib/net/conn.h": test/fixture may not include lib/net']),
            ("fixtures only from test files", {
                "app/app_test.cpp": '#include "test/fixture/f.h"\n',
                "app/app_testutil.h": '#include "test/fixture/f.h"\n',
                "app/app.cpp": '#include "test/fixture/f.h"\n',
            }, ['app/app.cpp:1: includes "test/fixture/f.h": app may not include test/fixture']),
            ("unknown directories and targets", {
                "tools/x.cpp": '#include "lib/base/errors.h"\n',
                "app/app.cpp": '#include "nowhere/y.h"\n',
            }, ["tools/x.cpp: its directory is no package of the table",
                'app/app.cpp:1: includes "nowhere/y.h", which is in no package of the table']),
        ]
        for name, files, want in cases:
            with self.subTest(name):
                rc, out = self.run_check(files)
                self.assertEqual(rc, 1 if want else 0, out)
                lines = [l for l in out.splitlines() if not l.startswith("check_includes:")]
                self.assertEqual(len(lines), len(want), out)
                for w in want:
                    self.assertIn(w, out)

    def test_bad_tables(self):
        cases = [
            ("cycle", "```deps\na: b\nb: c\nc: a\n```\n", "the table has a cycle: a -> b -> c -> a"),
            ("unknown dependency", "```deps\na: nope\n```\n", "a names nope, which is not a package"),
            ("twice", "```deps\na:\na:\n```\n", "package a is listed twice"),
            ("no block", "# nothing here\n", "no ```deps block"),
        ]
        for name, rules, want in cases:
            with self.subTest(name):
                rc, out = self.run_check({"a/x.h": ""}, rules)
                self.assertEqual(rc, 2, out)
                self.assertIn(want, out)


if __name__ == "__main__":
    unittest.main()
