#!/usr/bin/env python3
"""The .NET plug-ins built from a clone whose remote is on a forge name no
folder of the machine that built them.

The .NET SDK records where a build's sources came from (Source Link) only
when the clone's remote is on a forge it knows, and this checkout's remote
(and CI's) is a local folder. So the connectors are built here once from a
copy of their sources, committed in a scratch repository whose origin names a
forge (nothing is fetched), into a build folder given with a trailing "/" and
outside the copy, and what that build ships goes through the build-path check.

    forge_clone_test.py SOURCE_DIR [GIT]
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

SOURCE_DIR = sys.argv[1] if len(sys.argv) > 1 else None
GIT = sys.argv[2] if len(sys.argv) > 2 else "git"
del sys.argv[1:]
HERE = os.path.dirname(os.path.abspath(__file__))

# What scripts/build-dotnet reads.
COPIED = ("connectors/dotnet", "tests/connectors/dotnet", "scripts/build-dotnet")
FORGE_REMOTE = "https://github.com/kavelo-app/kavelo.git"


def git(repo, *args):
    subprocess.run([GIT, "-C", repo, "-c", "user.name=Kavelo tests", "-c", "user.email=tests@kavelo.invalid",
                    "-c", "commit.gpgsign=false", "-c", "init.defaultBranch=main", *args],
                   check=True, stdout=subprocess.DEVNULL, timeout=60)


class ForgeClone(unittest.TestCase):
    def test_plugins_built_from_a_forge_clone_name_no_build_folder(self):
        if SOURCE_DIR is None:
            self.skipTest("no checkout named")
        scratch = tempfile.mkdtemp(prefix="kavelo forge é ")
        try:
            clone = os.path.join(scratch, "clone")
            for part in COPIED:
                source, target = os.path.join(SOURCE_DIR, part), os.path.join(clone, part)
                if os.path.isdir(source):
                    shutil.copytree(source, target, ignore=shutil.ignore_patterns("bin", "obj", "*.swp"))
                else:
                    os.makedirs(os.path.dirname(target), exist_ok=True)
                    shutil.copy2(source, target)
            git(clone, "init", "-q")
            git(clone, "add", "-A")
            git(clone, "commit", "-q", "-m", "The connectors' sources")
            git(clone, "remote", "add", "origin", FORGE_REMOTE)
            out = os.path.join(scratch, "dotnet out")
            env = dict(os.environ, KAVELO_DOTNET_OUT=out + "/")
            built = subprocess.run([os.path.join(clone, "scripts", "build-dotnet")], env=env, timeout=240,
                                   stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
            self.assertEqual(built.returncode, 0, built.stdout)
            check = subprocess.run(
                [sys.executable, os.path.join(HERE, "no_build_paths_test.py"), "--ship",
                 os.path.join(out, "connectors"), "--dotnet", "--folders", clone, out, scratch],
                timeout=120, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
            self.assertEqual(check.returncode, 0, check.stdout)
        finally:
            shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    unittest.main()
