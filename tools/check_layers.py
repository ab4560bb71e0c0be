#!/usr/bin/env python3
"""Checks that no file under a source tree includes a layer above its own.

Usage: check_layers.py <source folder> <layer table>

The table names each folder and the folders its files may include (see
cmake/layers.txt). A file belongs to the longest folder of the table its path
starts with; so does a quoted include "<folder>/...". Angle-bracket includes
(system and library headers) are not layers and are not checked. Prints one
line per offending include, "file:line: <folder> may not include <folder>",
and exits 1 when there is any.
"""
import pathlib
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
SOURCE_SUFFIXES = {".h", ".hpp", ".cpp", ".cc", ".c", ".inc"}


def read_table(path):
    table = {}
    for number, raw in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
        line = raw.split("#", 1)[0].strip()
        if not line:
            continue
        folder, sep, allowed = line.partition(":")
        folder = folder.strip()
        if not sep or not folder:
            raise SystemExit(f"{path}:{number}: expected '<folder>: <folders it may include>'")
        if folder in table:
            raise SystemExit(f"{path}:{number}: {folder} is listed twice")
        table[folder] = set(allowed.split())
    for folder, allowed in table.items():
        for other in allowed:
            if other not in table:
                raise SystemExit(f"{path}: {folder} may include {other}, which is not a listed folder")
    return table


def folder_of(relative, table):
    """The longest listed folder that `relative` (a/b/c.h) lies in, or None."""
    parts = relative.split("/")[:-1]
    while parts:
        candidate = "/".join(parts)
        if candidate in table:
            return candidate
        parts.pop()
    return None


def check(src, table):
    problems = []
    files = sorted(p for p in src.rglob("*") if p.is_file() and p.suffix in SOURCE_SUFFIXES)
    for path in files:
        relative = path.relative_to(src).as_posix()
        shown = path.as_posix()
        own = folder_of(relative, table)
        if own is None:
            problems.append(f"{shown}:1: {relative.rsplit('/', 1)[0] if '/' in relative else '.'} is not a layer of the table")
            continue
        text = path.read_text(encoding="utf-8", errors="replace")
        for number, line in enumerate(text.splitlines(), 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            target = match.group(1)
            if "/" not in target:
                continue  # a file beside it, or a generated header: not a layer
            other = folder_of(target, table)
            if other is None:
                problems.append(f"{shown}:{number}: {own} may not include {target.split('/', 1)[0]}"
                                f" (not a layer of the table)")
            elif other != own and other not in table[own]:
                problems.append(f"{shown}:{number}: {own} may not include {other}")
    return problems, len(files)


def main(argv):
    if len(argv) != 3:
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    src = pathlib.Path(argv[1])
    table = read_table(pathlib.Path(argv[2]))
    problems, count = check(src, table)
    if count == 0:
        print(f"{src}: no source files found", file=sys.stderr)
        return 1
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
