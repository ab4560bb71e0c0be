#!/usr/bin/env python3
"""What the build ships names no folder of the machine that built it.

Source paths reach a program through __FILE__ (assertions, error reports) and
debug information, and a .NET plug-in through its embedded debug data, which
is compressed. Under the builder's home, temporary, checkout or build folder
they would carry the builder's name into every installed copy and make two
builds of one commit differ.

    no_build_paths_test.py [--installer SCRIPT --program-dir DIR] [--ship PATH...]
                           --folders FOLDER...

Every file the installer script takes from the program folder is read, as is
every file (or every file under every folder) named with --ship. A .NET
assembly's embedded debug data is inflated and its source file names decoded.
"""
import argparse
import os
import re
import struct
import sys
import tempfile
import unittest
import zlib

from build_folders import NEUTRAL_ROOTS, folder_forms, names_folder

# --- Portable executables and their embedded portable PDBs -----------------

EMBEDDED_PORTABLE_PDB = 17


def pe_sections(data):
    """(virtual address, virtual size, file offset) of each section, the data
    directories as (rva, size), or None where data is no PE image."""
    if len(data) < 0x40 or data[:2] != b"MZ":
        return None
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        return None
    sections, optional_size = struct.unpack_from("<H12xH", data, pe + 6)
    optional = pe + 24
    magic = struct.unpack_from("<H", data, optional)[0]
    count_at, dirs_at = {0x10B: (92, 96), 0x20B: (108, 112)}[magic]
    count = struct.unpack_from("<I", data, optional + count_at)[0]
    dirs = [struct.unpack_from("<II", data, optional + dirs_at + 8 * i) for i in range(count)]
    table = optional + optional_size
    spans = []
    for i in range(sections):
        size, address, raw = struct.unpack_from("<8xIIxxxxI", data, table + 40 * i)
        spans.append((address, size, raw))
    return spans, dirs


def embedded_pdb(data):
    """The inflated embedded portable PDB of a .NET assembly; None for a PE
    image that is no .NET assembly or for other files; raises when a .NET
    assembly carries none."""
    parsed = pe_sections(data)
    if parsed is None:
        return None
    spans, dirs = parsed
    if len(dirs) <= 14 or dirs[14][0] == 0:
        return None  # no CLR header: native code

    def offset(rva):
        for address, size, raw in spans:
            if address <= rva < address + size:
                return raw + rva - address
        raise ValueError("RVA %#x is in no section" % rva)

    debug_rva, debug_size = dirs[6]
    start = offset(debug_rva) if debug_rva else 0
    for entry in range(debug_size // 28):
        kind, size, _, raw = struct.unpack_from("<12xIIII", data, start + 28 * entry)
        if kind != EMBEDDED_PORTABLE_PDB:
            continue
        if data[raw:raw + 4] != b"MPDB":
            raise ValueError("embedded debug data without its MPDB signature")
        expected = struct.unpack_from("<I", data, raw + 4)[0]
        pdb = zlib.decompress(data[raw + 8:raw + size], -15)
        if len(pdb) != expected:
            raise ValueError("embedded debug data inflates to %d bytes, not %d" % (len(pdb), expected))
        return pdb
    raise ValueError("a .NET assembly without embedded debug data")


def compressed_uint(data, at):
    """An ECMA-335 compressed unsigned integer and the offset after it."""
    b = data[at]
    if b & 0x80 == 0:
        return b, at + 1
    if b & 0xC0 == 0x80:
        return ((b & 0x3F) << 8) | data[at + 1], at + 2
    return ((b & 0x1F) << 24) | (data[at + 1] << 16) | (data[at + 2] << 8) | data[at + 3], at + 4


def pdb_documents(pdb):
    """The source file names of a portable PDB's Document table. A name is
    stored as a separator and the blob heap indices of its parts, so the whole
    path appears nowhere in the bytes."""
    if pdb[:4] != b"BSJB":
        raise ValueError("no metadata signature in the debug data")
    version_length = struct.unpack_from("<I", pdb, 12)[0]
    at = 16 + version_length + 2
    count = struct.unpack_from("<H", pdb, at)[0]
    at += 2
    streams = {}
    for _ in range(count):
        where, size = struct.unpack_from("<II", pdb, at)
        end = pdb.index(b"\0", at + 8)
        streams[pdb[at + 8:end].decode("ascii")] = (where, size)
        at = (end + 4) & ~3
    blob_at, _ = streams["#Blob"]

    def blob(index):
        length, start = compressed_uint(pdb, blob_at + index)
        return pdb[start:start + length]

    tables, _ = streams["#~"]
    heap_sizes = pdb[tables + 6]
    valid = struct.unpack_from("<Q", pdb, tables + 8)[0]
    present = [t for t in range(64) if valid >> t & 1]
    rows = dict(zip(present, struct.unpack_from("<%dI" % len(present), pdb, tables + 24)))
    if not present or present[0] != 0x30:
        raise ValueError("the debug data's first table is not its documents")
    guid_size = 4 if heap_sizes & 2 else 2
    blob_size = 4 if heap_sizes & 4 else 2
    index = {2: "<H", 4: "<I"}
    at = tables + 24 + 4 * len(present)
    names = []
    for _ in range(rows[0x30]):
        name = struct.unpack_from(index[blob_size], pdb, at)[0]
        at += 2 * blob_size + 2 * guid_size
        encoded = blob(name)
        separator = encoded[:1].decode("utf-8") if encoded[:1] != b"\0" else ""
        parts, cursor = [], 1
        while cursor < len(encoded):
            part, cursor = compressed_uint(encoded, cursor)
            parts.append(blob(part).decode("utf-8") if part else "")
        names.append(separator.join(parts))
    return names


# --- What is shipped, and what to look for ---------------------------------

def installer_files(script, program_dir):
    """The files an installer script takes from the program folder: a "File"
    line names one file, "File /r" a folder's whole tree."""
    files = []
    with open(script, encoding="utf-8") as f:
        for line in f:
            m = re.match(r'\s*File\s+(/r\s+)?"\$\{PROGRAM_DIR\}/([^"]+)"', line)
            if not m:
                continue
            path = os.path.join(program_dir, m.group(2))
            if m.group(1):
                files.extend(walk(os.path.dirname(path) if path.endswith("*") else path))
            else:
                files.append(path)
    return files


def walk(path):
    if os.path.isfile(path):
        return [path]
    found = [os.path.join(d, name) for d, _, names in os.walk(path) for name in names]
    if not found:
        raise FileNotFoundError("nothing shipped under %s" % path)
    return sorted(found)


def folders(given):
    """Each folder nothing may name, as given and resolved."""
    return folder_forms(given + [os.path.expanduser("~"), tempfile.gettempdir()])


# Where a plug-in's debug data may name its sources: the neutral roots the
# build maps the checkout and the .NET build folder to.
SOURCE_ROOTS = ("/kavelo/", "/kavelo-dotnet/")


def misplaced_sources(documents):
    """The source names not under a neutral root: a folder the build did not
    map, or names decoded wrongly."""
    return [name for name in documents if not name.startswith(SOURCE_ROOTS)]


def texts(path):
    """The ways a file can name a folder: its bytes as UTF-8 and UTF-16 text
    and, for a .NET assembly, its debug data and the source names in it
    (joined by NULs); and those source names, a list (empty for other files)."""
    with open(path, "rb") as f:
        data = f.read()
    # Bytes that are no UTF-8 stay as lone surrogates: the text keeps its
    # length and nothing else matches them.
    out = {"bytes": data.decode("utf-8", "surrogateescape"), "utf-16": data.decode("utf-16-le", "replace"),
           "utf-16 at odd offsets": data[1:].decode("utf-16-le", "replace")}
    documents = []
    pdb = embedded_pdb(data)
    if pdb is not None:
        documents = pdb_documents(pdb)
        if not documents:
            raise ValueError("%s: its debug data names no source file" % path)
        out["debug data"] = pdb.decode("utf-8", "surrogateescape")
        out["source names"] = "\0".join(documents)
    return out, documents


ARGS = None


class NoBuildPaths(unittest.TestCase):
    def test_nothing_shipped_names_a_build_machine_folder(self):
        shipped = []
        if ARGS.installer:
            shipped += installer_files(ARGS.installer, ARGS.program_dir)
        for path in ARGS.ship:
            shipped += walk(path)
        self.assertTrue(shipped, "no shipped file was named")
        checked = set()
        for path in shipped:
            read, documents = texts(path)
            checked.update(read)
            with self.subTest(file=path):
                self.assertEqual(misplaced_sources(documents), [], "%s: source names under no neutral root" % path)
            for folder in folders(ARGS.folders):
                for form, text in read.items():
                    with self.subTest(file=path, folder=folder, form=form):
                        at = names_folder(text, folder)
                        context = text[max(at - 40, 0):at + 160] if at >= 0 else ""
                        self.assertEqual(at, -1, "%s (%s) names %s/: %r" % (path, form, folder, context))
        if ARGS.dotnet:
            self.assertIn("source names", checked, "no .NET assembly among the shipped files")

    def test_a_folder_counts_only_as_a_whole_path_prefix(self):
        cases = [
            ("/src", "/kavelo/src/app/main.cpp", False),
            ("/src", "\0/src/app/main.cpp", True),
            ("/kavelo", "/kavelo/src/app/main.cpp", True),
            ("/home/builder/kavelo", "/home/builder/kavelo2/app.cpp", False),
            ("/home/builder/kavelo", "/old/home/builder/kavelo/app.cpp", False),
            ("/home/builder/kavelo", "Z:/home/builder/kavelo/app.cpp", True),
            ("/home/builder/kavelo", "/home/builder/kavelo/app.cpp", True),
            ("/home/builder/kavelo", "\"/home/builder/kavelo/app.cpp\"", True),
            ("/home/builder/kavelo", "/home/builder/kavelo", True),
            ("/home/józef", "\0/home/józef/kavelo/app.cpp", True),
            ("/józef", "/home/józef/kavelo/app.cpp", False),
            ("/src", "/home/café/src/app.cpp", False),
        ]
        for folder, text, named in cases:
            with self.subTest(folder=folder, text=text):
                self.assertEqual(names_folder(text, folder) >= 0, named)

    def test_a_folder_is_found_whatever_its_letters(self):
        # A folder is stored as UTF-8: its name is found in a file's bytes as
        # in text, beside bytes that are no UTF-8 at all.
        folder = "/home/józef/Projets d’été"
        with tempfile.TemporaryDirectory() as scratch:
            path = os.path.join(scratch, "program")
            with open(path, "wb") as f:
                f.write(b"\x7fELF\xff\xfe\0" + (folder + "/kavelo/src/app/main.cpp").encode() + b"\0\xc3")
            read, _ = texts(path)
        self.assertGreaterEqual(names_folder(read["bytes"], folder), 0)

    def test_source_names_must_sit_under_a_neutral_root(self):
        cases = [
            (["/kavelo/connectors/dotnet/core/Link.cs",
              "/kavelo-dotnet/obj/Kavelo.Rhino/Release/net48/Kavelo.Rhino.AssemblyInfo.cs"], []),
            (["/kavelo/connectors/dotnet/core/Link.cs", "/home/builder/kavelo/connectors/dotnet/core/Hub.cs"],
             ["/home/builder/kavelo/connectors/dotnet/core/Hub.cs"]),
            (["/kavelo-build/x.cs"], ["/kavelo-build/x.cs"]),
            (["\x02\x11Link.cs", ""], ["\x02\x11Link.cs", ""]),
            (["/kavelodotnet/x.cs"], ["/kavelodotnet/x.cs"]),
        ]
        for documents, misplaced in cases:
            with self.subTest(documents=documents):
                self.assertEqual(misplaced_sources(documents), misplaced)

    def test_the_neutral_names_are_never_searched_for(self):
        self.assertEqual(folders(["/kavelo", "/kavelo-build/"]), folders([]))


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--installer")
    parser.add_argument("--program-dir")
    parser.add_argument("--ship", nargs="*", default=[])
    parser.add_argument("--folders", nargs="+", required=True)
    parser.add_argument("--dotnet", action="store_true", help="a .NET assembly must be among the shipped files")
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest)
