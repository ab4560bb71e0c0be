#!/usr/bin/env python3
"""No compile definition names the checkout or the build folder.

A folder compiled in makes every object that uses it differ from one clone to
the next, so a clone in another folder misses the compiler cache for all of
them. Tests take such folders from their environment instead.

    compile_definitions_test.py BUILD_NINJA FOLDER...
"""
import os
import sys
import unittest

BUILD_NINJA = sys.argv[1]
FOLDERS = sys.argv[2:]
del sys.argv[1:]


class CompileDefinitions(unittest.TestCase):
    def test_no_definition_names_a_build_folder(self):
        forms = {form.rstrip("/") for folder in FOLDERS for form in (folder, os.path.realpath(folder))}
        seen = 0
        with open(BUILD_NINJA, encoding="utf-8") as f:
            for number, line in enumerate(f, 1):
                if not line.startswith("  DEFINES = "):
                    continue
                seen += 1
                for folder in forms:
                    with self.subTest(line=number, folder=folder):
                        self.assertNotIn(folder, line, "%s:%d: %s" % (BUILD_NINJA, number, line.strip()))
        self.assertGreater(seen, 0, "no compile definitions found: is this a Ninja build?")


if __name__ == "__main__":
    unittest.main()
