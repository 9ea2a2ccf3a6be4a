#!/usr/bin/env python3
"""Checks what the compiler does not about the sources under src/.

    check_source_tree.py [SOURCE_DIR]     (default: the tree this script is in)

- Floors: a folder of src/ includes only from itself and from the floors below
  it, platform < terminal, screen, input < widgets, viewer < app. One include path (src/)
  serves every library, so CMake cannot tell an include that runs upward.
- Source numbers: the number by which the fatal line ("Runtime error NNN at
  SSSS:LLLL.") names a source file, which the file declares itself
  (SourceNumber(ThisSourceFile), platform/files.h), is used by one file only
  and is the number README.md lists for that file.

Prints each finding as FILE:LINE: what is wrong, and exits with 1 if any.
"""

import os
import re
import sys

FLOORS = {"platform": 0, "terminal": 1, "screen": 1, "input": 1, "widgets": 2, "viewer": 2, "app": 3}
FLOOR_ORDER = "platform < terminal, screen, input < widgets, viewer < app"

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
SOURCE_NUMBER = re.compile(r"\bSourceNumber\s*\(\s*ThisSourceFile\s*\)\s*\{\s*return\s+"
                           r"(0[xX][0-9A-Fa-f]+|[0-9]+)\s*;")
README_NUMBER = re.compile(r"\b([0-9A-F]{4}) ([A-Za-z0-9_]+\.cpp)\b")


def source_files(src):
    for folder, _, names in os.walk(src):
        for name in sorted(names):
            if name.endswith((".h", ".cpp")):
                yield os.path.join(folder, name)


def code_lines(path):
    """(line number, text without a // comment) of each line."""
    with open(path, encoding="utf-8", errors="replace") as f:
        for number, line in enumerate(f, start=1):
            yield number, line.split("//", 1)[0]


def check_floors(src, shown):
    findings = []
    for path in source_files(src):
        floor = os.path.relpath(path, src).split(os.sep)[0]
        if floor not in FLOORS:
            findings.append(f"{shown(path)}:1: src/{floor} is on no floor ({FLOOR_ORDER})")
            continue
        for number, line in code_lines(path):
            found = INCLUDE.match(line)
            if not found:
                continue
            included = found.group(1)
            other = included.split("/")[0] if "/" in included else None
            where = f"{shown(path)}:{number}: includes {included}"
            if other is None or other not in FLOORS:
                findings.append(f"{where}, which is in no floor of src/ ({FLOOR_ORDER})")
            elif other != floor and FLOORS[other] >= FLOORS[floor]:
                place = "above" if FLOORS[other] > FLOORS[floor] else "beside"
                findings.append(f"{where}: {other} is {place} {floor}, and a floor includes "
                                f"only from below it ({FLOOR_ORDER})")
    return findings


def check_source_numbers(root, src, shown):
    findings = []
    readme = os.path.join(root, "README.md")
    with open(readme, encoding="utf-8") as f:
        listed = {}
        for number, name in README_NUMBER.findall(f.read()):
            if name in listed and listed[name] != int(number, 16):
                findings.append(f"README.md: lists {name} as {listed[name]:04X} and as {number}")
            listed[name] = int(number, 16)
    if not listed:
        return findings + ["README.md: lists no source numbers (\"0001 driver.cpp\", ...)"]
    owners = {}
    for path in source_files(src):
        for line_number, line in code_lines(path):
            found = SOURCE_NUMBER.search(line)
            if not found:
                continue
            value = int(found.group(1), 0)
            name = os.path.basename(path)
            where = f"{shown(path)}:{line_number}: source number {value:04X}"
            if value in owners:
                findings.append(f"{where} is {owners[value]}'s too")
            else:
                owners[value] = shown(path)
            if name not in listed:
                findings.append(f"{where}, but README.md lists no number for {name}")
            elif listed[name] != value:
                findings.append(f"{where}, but README.md lists {name} as {listed[name]:04X}")
    return findings


def main(argv):
    root = argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    src = os.path.join(root, "src")
    if not os.path.isdir(src):
        print(f"check_source_tree.py: {root} holds no src/", file=sys.stderr)
        return 2

    def shown(path):
        return os.path.relpath(path, root)

    findings = check_floors(src, shown) + check_source_numbers(root, src, shown)
    for finding in findings:
        print(finding, file=sys.stderr)
    return 1 if findings else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
