#!/usr/bin/env python3
"""The layer check on a small tree: it names the one include that runs up a
layer, file and line, and passes the includes the table allows."""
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


if __name__ == "__main__":
    CHECKER = sys.argv.pop(1)
    unittest.main()
