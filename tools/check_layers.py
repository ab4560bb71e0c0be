#!/usr/bin/env python3
"""Checks that no file under a source tree includes a layer above its own,
and that only seam files and backends ask which operating system they are on.

Usage: check_layers.py <source folder> <layer table>

The table names each folder and the folders its files may include (see
cmake/layers.txt). A file belongs to the longest folder of the table its path
starts with; so does a quoted include "<folder>/...". Angle-bracket includes
(system and library headers) are not layers and are not checked. Prints one
line per offending include, "file:line: <folder> may not include <folder>",
and exits 1 when there is any.

A preprocessor condition naming an operating system's macro (_WIN32,
__linux__, ...) is allowed only in a seam's per-platform files (name_posix.*,
name_win.*), in the backends (backends/...) and in the program's per-platform
files (program/name_linux.*, program/name_win.*); anywhere else it prints
"file:line: <folder> may not test <macro> outside a seam file
(name_posix.cpp / name_win.cpp) or a backend".
"""
import pathlib
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
CONDITION = re.compile(r'^\s*#\s*(?:if|ifdef|ifndef|elif|elifdef|elifndef)\b(.*)$')
OS_MACRO = re.compile(r'(?<![A-Za-z0-9_])(_WIN32|_WIN64|__linux__|__linux|_MSC_VER|__MINGW\w*'
                      r'|__APPLE__|__MACH__|__unix__|__unix)(?![A-Za-z0-9_])')
SEAM_SUFFIXES = ("_posix", "_win")
PROGRAM_SUFFIXES = ("_linux", "_win")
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


def may_test_platform(relative, own):
    """Seam files, backends and the program's per-platform files."""
    stem = relative.rsplit("/", 1)[-1].split(".", 1)[0]
    if own.startswith("backends/") or stem.endswith(SEAM_SUFFIXES):
        return True
    return own == "program" and stem.endswith(PROGRAM_SUFFIXES)


def conditions(lines):
    """(line number, condition text) of each #if-like directive; a condition
    continued with a backslash is read whole, comments left out."""
    number = 0
    while number < len(lines):
        match = CONDITION.match(lines[number])
        first = number + 1
        number += 1
        if not match:
            continue
        text = match.group(1)
        while text.endswith("\\") and number < len(lines):
            text = text[:-1] + " " + lines[number]
            number += 1
        text = re.sub(r"/\*.*?\*/", " ", text)
        yield first, text.split("//", 1)[0]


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
        if not may_test_platform(relative, own):
            for number, condition in conditions(text.splitlines()):
                macro = OS_MACRO.search(condition)
                if macro:
                    problems.append(f"{shown}:{number}: {own} may not test {macro.group(1)} outside a seam file"
                                    f" (name_posix.cpp / name_win.cpp) or a backend")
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
