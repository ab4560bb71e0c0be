#!/usr/bin/env python3
"""No compile definition names the checkout or the build folder.

A folder compiled in makes every object that uses it differ from one clone to
the next, so a clone in another folder misses the compiler cache for all of
them. Tests take such folders from their environment instead.

    compile_definitions_test.py BUILD_NINJA FOLDER...
"""
import shlex
import sys
import unittest

from build_folders import folder_forms, names_folder

BUILD_NINJA = sys.argv[1] if len(sys.argv) > 1 else None
FOLDERS = sys.argv[2:]
del sys.argv[1:]


def definition_values(line):
    """The values of the definitions on a DEFINES line of build.ninja, as the
    compiler gets them: `-DNAME=\\"/a b\\"` gives `/a b`."""
    text = line.split("=", 1)[1]
    for escaped, plain in (("$ ", " "), ("$:", ":"), ("$$", "$")):
        text = text.replace(escaped, plain)
    values = []
    for word in shlex.split(text):
        if word.startswith("-D") and "=" in word:
            value = word.split("=", 1)[1]
            values.append(value[1:-1] if len(value) >= 2 and value[0] == value[-1] == '"' else value)
    return values


def named_folders(line, folders):
    """The folders a DEFINES line names, each as a whole path prefix of a value."""
    return [f for f in folders if any(names_folder(value, f) >= 0 for value in definition_values(line))]


class CompileDefinitions(unittest.TestCase):
    def test_no_definition_names_a_build_folder(self):
        if BUILD_NINJA is None:
            self.skipTest("no build.ninja named")
        forms = folder_forms(FOLDERS)
        seen = 0
        with open(BUILD_NINJA, encoding="utf-8") as f:
            for number, line in enumerate(f, 1):
                if not line.startswith("  DEFINES = "):
                    continue
                seen += 1
                with self.subTest(line=number):
                    self.assertEqual(named_folders(line, forms), [], "%s:%d: %s" % (BUILD_NINJA, number, line.strip()))
        self.assertGreater(seen, 0, "no compile definitions found: is this a Ninja build?")

    def test_a_folder_counts_only_as_a_whole_path(self):
        blender = '  DEFINES = -DKAVELO_BLENDER=\\"/usr/bin/blender\\" -DNDEBUG\n'
        cases = [
            (blender, "/b", False),
            (blender, "/u", False),
            (blender, "/usr/bin", True),
            ('  DEFINES = -DKAVELO_SOURCE_DIR=\\"/home/builder/kavelo\\"\n', "/home/builder/kavelo", True),
            ('  DEFINES = -DKAVELO_SOURCE_DIR=/home/builder/kavelo\n', "/home/builder/kavelo", True),
            ('  DEFINES = -DDATA=\\"/home/builder/kavelo/tests/data\\"\n', "/home/builder/kavelo", True),
            ('  DEFINES = -DDATA=\\"/home/builder/kavelo2/tests\\"\n', "/home/builder/kavelo", False),
            ('  DEFINES = -DDATA=\\"/old/home/builder/kavelo/tests\\"\n', "/home/builder/kavelo", False),
            ('  DEFINES = -DDATA="\\"/tmp/My Projects é/kavelo/tests\\""\n', "/tmp/My Projects é/kavelo", True),
            ('  DEFINES = -DROOT="/tmp/My Projects é/kavelo"\n', "/tmp/My Projects é/kavelo", True),
            ('  DEFINES = -DROOT="/tmp/My Projects é/kavelo2"\n', "/tmp/My Projects é/kavelo", False),
        ]
        for line, folder, named in cases:
            with self.subTest(line=line, folder=folder):
                self.assertEqual(named_folders(line, [folder]), [folder] if named else [])


if __name__ == "__main__":
    unittest.main()
