#!/usr/bin/env python3
"""The layer check on a small tree: it names the one include that runs up a
layer, file and line, and passes the includes the table allows; and it names
each test of the operating system outside a seam file or a backend."""
import pathlib
import shutil
import subprocess
import sys
import tempfile
import unittest

CHECKER = None
FIXTURE = pathlib.Path(__file__).resolve().parent / "fixture"


def run(src, table):
    done = subprocess.run([sys.executable, CHECKER, str(src), str(table)],
                          capture_output=True, text=True, check=False)
    return done.returncode, done.stdout.splitlines()


class CheckLayers(unittest.TestCase):
    def setUp(self):
        self.tmp = pathlib.Path(tempfile.mkdtemp())
        self.src = self.tmp / "src"
        shutil.copytree(FIXTURE / "src", self.src)
        shutil.copy(FIXTURE / "layers.txt", self.tmp / "layers.txt")
        self.table = self.tmp / "layers.txt"

    def tearDown(self):
        shutil.rmtree(self.tmp)

    def test_an_include_up_a_layer_and_a_folder_outside_the_table_fail(self):
        code, lines = run(self.src, self.table)
        self.assertEqual(code, 1)
        self.assertEqual(lines, [
            f"{self.src.as_posix()}/low/wrong.cpp:3: low may not include high",
            f"{self.src.as_posix()}/stray/loose.h:1: stray is not a layer of the table",
        ])

    def test_the_tree_passes_once_the_wrong_include_is_gone(self):
        (self.src / "low" / "wrong.cpp").write_text('#include "low/value.h"\n')
        shutil.rmtree(self.src / "stray")
        self.assertEqual(run(self.src, self.table), (0, []))

    def test_an_include_of_a_folder_the_table_does_not_know_fails(self):
        shutil.rmtree(self.src / "stray")
        (self.src / "high" / "more.h").write_text('#pragma once\n\n#include "elsewhere/thing.h"\n')
        code, lines = run(self.src, self.table)
        self.assertEqual(code, 1)
        self.assertIn(f"{self.src.as_posix()}/high/more.h:3: high may not include elsewhere"
                      " (not a layer of the table)", lines)

    def test_an_empty_tree_does_not_pass(self):
        empty = self.tmp / "empty"
        empty.mkdir()
        self.assertEqual(run(empty, self.table)[0], 1)

    def test_a_table_naming_an_unknown_folder_is_refused(self):
        self.table.write_text("low: nowhere\nhigh: low\n")
        code, _ = run(self.src, self.table)
        self.assertNotEqual(code, 0)


# Where an operating system may be asked about, and where not: (file, text,
# the offence's line and macro, or None when the file passes).
PLATFORM_TABLE = "low:\nbackends/x: low\nprogram: low backends/x\n"
PLATFORM_CASES = [
    ("low/core.cpp", "#include <cstdio>\n#if defined(_WIN32)\n#endif\n", (2, "_WIN32")),
    ("low/core.h", "#ifdef __linux__\n#endif\n", (1, "__linux__")),
    ("low/other.cpp", "#if 0\n#elif defined(__APPLE__)\n#endif\n", (2, "__APPLE__")),
    ("low/spaced.cpp", "  #  ifndef _MSC_VER\n#endif\n", (1, "_MSC_VER")),
    ("low/continued.cpp", "#if defined(LOW_FAST) && \\\n    defined(__MINGW32__)\n#endif\n", (1, "__MINGW32__")),
    ("low/not_unix.cpp", "#if !defined(__unix__) /* rare */\n#endif\n", (1, "__unix__")),
    ("program/main.cpp", "#if defined(_WIN64)\n#endif\n", (1, "_WIN64")),
    ("low/seam_posix.cpp", "#if defined(__linux__)\n#endif\n", None),
    ("low/seam_win.cpp", "#ifdef _WIN32\n#endif\n", None),
    ("low/seam_win.h", "#ifdef _MSC_VER\n#endif\n", None),
    ("backends/x/window.cpp", "#if defined(__linux__)\n#endif\n", None),
    ("program/backend_linux.cpp", "#ifdef __linux__\n#endif\n", None),
    ("low/cpu.cpp", "#if defined(__SSE2__) || defined(LOW_WIN32_STYLE)\n#endif\n", None),
    ("low/words.cpp", "// Only _WIN32 has this.\nint x;  // __linux__\n#if X  // not on _WIN32\n#endif\n", None),
]


class PlatformConditions(unittest.TestCase):
    def setUp(self):
        self.tmp = pathlib.Path(tempfile.mkdtemp())
        self.src = self.tmp / "src"
        self.table = self.tmp / "layers.txt"
        self.table.write_text(PLATFORM_TABLE)

    def tearDown(self):
        shutil.rmtree(self.tmp)

    def write(self, relative, text):
        path = self.src / relative
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text)

    def test_only_seams_backends_and_the_programs_platform_files_test_the_system(self):
        for relative, text, _ in PLATFORM_CASES:
            self.write(relative, text)
        code, lines = run(self.src, self.table)
        expected = sorted(
            f"{self.src.as_posix()}/{relative}:{offence[0]}: {relative.split('/')[0]} may not test"
            f" {offence[1]} outside a seam file (name_posix.cpp / name_win.cpp) or a backend"
            for relative, _, offence in PLATFORM_CASES if offence)
        self.assertEqual(code, 1)
        self.assertEqual(sorted(lines), expected)

    def test_a_tree_that_asks_only_in_its_seams_passes(self):
        for relative, text, offence in PLATFORM_CASES:
            if offence is None:
                self.write(relative, text)
        self.assertEqual(run(self.src, self.table), (0, []))


if __name__ == "__main__":
    CHECKER = sys.argv.pop(1)
    unittest.main()
