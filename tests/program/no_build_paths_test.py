#!/usr/bin/env python3
"""The built program names no folder of the machine that built it.

Source paths reach a program through __FILE__ (assertions, error reports) and
debug information. Under the builder's home, temporary or checkout folder they
would carry the builder's name into every installed copy and make two builds
of one commit differ.

    no_build_paths_test.py PROGRAM FOLDER...
"""
import os
import sys
import tempfile
import unittest

PROGRAM = sys.argv[1]
GIVEN = sys.argv[2:]
del sys.argv[1:]


def folders():
    """Each folder the program must not name, as given and resolved."""
    candidates = GIVEN + [os.path.expanduser("~"), tempfile.gettempdir()]
    seen = []
    for folder in candidates:
        for form in (folder, os.path.realpath(folder)):
            form = form.rstrip("/")
            if form and form not in seen:
                seen.append(form)
    return seen


class NoBuildPaths(unittest.TestCase):
    def test_the_program_names_no_build_machine_folder(self):
        with open(PROGRAM, "rb") as f:
            data = f.read()
        for folder in folders():
            needle = folder + "/"
            for encoding in ("utf-8", "utf-16-le"):
                with self.subTest(folder=needle, encoding=encoding):
                    at = data.find(needle.encode(encoding))
                    context = data[max(at - 40, 0):at + 160] if at >= 0 else b""
                    self.assertEqual(at, -1, "%s names %s: %r" % (PROGRAM, needle, context))


if __name__ == "__main__":
    unittest.main()
