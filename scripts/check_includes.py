#!/usr/bin/env python3
"""Checks that every quoted #include keeps to the package layers.

The allowed dependencies are the ```deps block of docs/architecture.md: one
line per package, "package: what it may include", read transitively (a
package may include what the packages on its line may include). A file
belongs to the longest package directory that holds it; the root's files
belong to "main". Test files (*_test.cpp, *_test.h, *_testutil.h, *_testing.h) may also
include the packages on the "tests" line.

  check_includes.py [--rules FILE] [ROOT]

Prints one line per include that goes upward or across and exits 1; exits 0
when every include is allowed.
"""

import argparse
import os
import re
import sys

SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc")
TEST_FILE = re.compile(r"(_test\.(cpp|cc|h)|_test(util|ing)\.(h|cpp))$")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
SKIP_DIRS = {".git", "__pycache__", ".terraform"}
MAIN = "main"
TESTS = "tests"


class RulesError(Exception):
    pass


def read_rules(path):
    """Returns {package: [direct deps]} from the ```deps block of `path`."""
    with open(path, encoding="utf-8") as f:
        text = f.read()
    m = re.search(r"^```deps\n(.*?)^```", text, re.S | re.M)
    if not m:
        raise RulesError(f"{path}: no ```deps block")
    rules = {}
    for n, line in enumerate(m.group(1).splitlines(), 1):
        line = line.split("#", 1)[0].strip()
        if not line:
            continue
        if ":" not in line:
            raise RulesError(f"{path}: deps line {n}: want \"package: deps...\", got {line!r}")
        pkg, deps = line.split(":", 1)
        pkg = pkg.strip()
        if pkg in rules:
            raise RulesError(f"{path}: package {pkg} is listed twice")
        rules[pkg] = deps.split()
    for pkg, deps in rules.items():
        for d in deps:
            if d not in rules or d in (MAIN, TESTS):
                raise RulesError(f"{path}: {pkg} names {d}, which is not a package of the table")
    return rules


def closure(rules):
    """Returns {package: set it may include}; fails on a cycle."""
    done = {}
    visiting = []

    def visit(pkg):
        if pkg in done:
            return done[pkg]
        if pkg in visiting:
            cycle = visiting[visiting.index(pkg):] + [pkg]
            raise RulesError("the table has a cycle: " + " -> ".join(cycle))
        visiting.append(pkg)
        allowed = {pkg}
        for d in rules[pkg]:
            allowed |= visit(d)
        visiting.pop()
        done[pkg] = allowed
        return allowed

    for pkg in rules:
        visit(pkg)
    return done


def package_of(path, packages):
    """The longest package directory holding `path` (a path relative to the
    root, with "/"), MAIN for a file of the root, None for no package."""
    d = os.path.dirname(path)
    if d == "":
        return MAIN
    best = None
    for pkg in packages:
        if pkg in (MAIN, TESTS):
            continue
        if d == pkg or d.startswith(pkg + "/"):
            if best is None or len(pkg) > len(best):
                best = pkg
    return best


def source_files(root):
    for dirpath, dirnames, filenames in os.walk(root):
        rel_dir = os.path.relpath(dirpath, root)
        if rel_dir == ".":
            # Build trees (build/, build-asan/, ...) live at the root.
            dirnames[:] = [d for d in dirnames if d != "build" and not d.startswith("build-")]
        dirnames[:] = sorted(d for d in dirnames if d not in SKIP_DIRS)
        for name in sorted(filenames):
            if name.endswith(SOURCE_SUFFIXES):
                rel = os.path.normpath(os.path.join(rel_dir, name)).replace(os.sep, "/")
                yield rel


def check(root, rules):
    """Returns the list of problems, one text each."""
    allowed = closure(rules)
    test_extra = set()
    for d in rules.get(TESTS, []):
        test_extra |= allowed[d]
    problems = []
    for rel in source_files(root):
        pkg = package_of(rel, rules)
        if pkg is None:
            problems.append(f"{rel}: its directory is no package of the table in docs/architecture.md")
            continue
        may = allowed.get(pkg, {pkg})
        if TEST_FILE.search(rel):
            may = may | test_extra
        with open(os.path.join(root, rel), encoding="utf-8", errors="replace") as f:
            for n, line in enumerate(f, 1):
                m = INCLUDE.match(line)
                if not m:
                    continue
                inc = m.group(1)
                target = package_of(inc, rules) if "/" in inc else pkg
                if target is None:
                    problems.append(f"{rel}:{n}: includes \"{inc}\", which is in no package of the table")
                elif target not in may:
                    problems.append(f"{rel}:{n}: includes \"{inc}\": {pkg} may not include {target}")
    return problems


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("root", nargs="?", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    ap.add_argument("--rules", help="the file with the ```deps block (default: ROOT/docs/architecture.md)")
    args = ap.parse_args(argv)
    root = os.path.abspath(args.root)
    try:
        rules = read_rules(args.rules or os.path.join(root, "docs", "architecture.md"))
        problems = check(root, rules)
    except (RulesError, OSError) as e:
        print(f"check_includes: {e}", file=sys.stderr)
        return 2
    for p in problems:
        print(p)
    if problems:
        print(f"check_includes: {len(problems)} include(s) outside the layers of docs/architecture.md",
              file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
