#!/usr/bin/env python3
"""Checks every quoted #include against the dependency rules of CONTRIBUTING.md.

The rules are the table under "## Dependency rules" in CONTRIBUTING.md, read
as it stands, so the document and the check cannot drift apart. Each row
names files (folders ending in "/", files, or patterns with "*") and what
they may include: "nothing of ours", "anything", or a list of folders and
files. A file takes the first row that names it; a row's files may always
include one another. A file that no row names is an error, so a new folder
gets a rule before it gets code.

An include is looked up the way the build finds it: beside the including
file, then under src/, tests/, include/ and the top of the tree. Angle-bracket
includes (the standard library, the system, other projects) are not ours and
are not checked.

Usage: check_includes.py [ROOT]   (default: the tree this script lies in)
Exit status: 0 when every include is allowed, 1 otherwise, with one line per
offending include.
"""

import fnmatch
import os
import re
import sys

CHECKED_FOLDERS = ("src", "tools", "tests", "examples", "fuzz", "bench")
SOURCE_SUFFIXES = (".c", ".cc", ".cpp", ".h", ".hpp")
INCLUDE_ROOTS = ("src", "tests", "include", "")
TABLE_HEADING = "## Dependency rules"
ANYTHING = None  # a row's allowance: None for anything, else a list of patterns

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
CODE = re.compile(r"`([^`]+)`")


class Rule:
    def __init__(self, files, allowed, line):
        self.files = files  # patterns
        self.allowed = allowed  # patterns, or ANYTHING
        self.line = line  # where the row is, for messages

    def names(self, path):
        return any(matches(pattern, path) for pattern in self.files)

    def allows(self, path):
        if self.allowed is ANYTHING or self.names(path):
            return True
        return any(matches(pattern, path) for pattern in self.allowed)

    def describe(self):
        if self.allowed is ANYTHING:
            return "anything"
        return ", ".join(self.allowed) if self.allowed else "nothing of ours"


def matches(pattern, path):
    if pattern.endswith("/"):
        return path.startswith(pattern)
    return fnmatch.fnmatchcase(path, pattern)


def read_rules(contributing):
    """The rows of the dependency table, in order; raises ValueError when the
    table is missing or a row cannot be read."""
    with open(contributing, encoding="utf-8") as f:
        lines = f.read().splitlines()
    try:
        start = lines.index(TABLE_HEADING)
    except ValueError:
        raise ValueError(f"{contributing}: no '{TABLE_HEADING}' section") from None
    rules = []
    in_table = False
    for number, line in enumerate(lines[start + 1 :], start + 2):
        if line.startswith("## "):
            break
        if not line.startswith("|"):
            if in_table:
                break
            continue
        in_table = True
        cells = [cell.strip() for cell in line.strip().strip("|").split("|")]
        if len(cells) < 2 or set(cells[0]) <= set("-: ") or cells[0] == "Files":
            continue  # the heading or its rule
        files = CODE.findall(cells[0])
        if not files:
            raise ValueError(f"{contributing}:{number}: a row without files")
        allowance = cells[1]
        if allowance.startswith("anything"):
            allowed = ANYTHING
        elif allowance.startswith("nothing of ours"):
            allowed = []
        else:
            allowed = CODE.findall(allowance)
            if not allowed:
                raise ValueError(f"{contributing}:{number}: cannot read '{allowance}'")
        rules.append(Rule(files, allowed, number))
    if not rules:
        raise ValueError(f"{contributing}: the '{TABLE_HEADING}' section has no table")
    return rules


def source_files(root):
    for folder in CHECKED_FOLDERS:
        for directory, subdirectories, names in os.walk(os.path.join(root, folder)):
            subdirectories.sort()
            for name in sorted(names):
                if name.endswith(SOURCE_SUFFIXES):
                    yield os.path.relpath(os.path.join(directory, name), root).replace(os.sep, "/")


def resolve(root, including, included):
    """The tree path of an included file, or None when it is not in the tree."""
    candidates = [os.path.join(os.path.dirname(including), included)]
    candidates += [os.path.join(base, included) for base in INCLUDE_ROOTS]
    for candidate in candidates:
        path = os.path.normpath(candidate).replace(os.sep, "/")
        if os.path.isfile(os.path.join(root, path)):
            return path
    return None


def check(root):
    """One message per include that breaks the rules (or per file that no rule
    names, or include that cannot be found)."""
    rules = read_rules(os.path.join(root, "CONTRIBUTING.md"))
    problems = []
    for path in source_files(root):
        rule = next((r for r in rules if r.names(path)), None)
        if rule is None:
            problems.append(f"{path}: no row of the dependency table names this file")
            continue
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
            for number, line in enumerate(f, 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                target = resolve(root, path, match.group(1))
                if target is None:
                    problems.append(f'{path}:{number}: "{match.group(1)}" is not in the tree')
                elif not rule.allows(target):
                    problems.append(
                        f"{path}:{number}: includes {target}, but {', '.join(rule.files)} "
                        f"may include only {rule.describe()} (CONTRIBUTING.md line {rule.line})")
    return problems


def main(argv):
    root = argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(__file__), "..")
    try:
        problems = check(os.path.abspath(root))
    except ValueError as error:
        print(error, file=sys.stderr)
        return 1
    for problem in problems:
        print(problem, file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
