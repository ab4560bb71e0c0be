#!/usr/bin/env python3
"""Packs square PNG images into one Windows icon file, each image stored as PNG.

Usage: make_icon.py <out.ico> <image.png>...

Made once from the program's artwork (resized to 16, 24, 32, 48, 64 and 256
pixels); the icon file is kept in resources/windows.
"""
import struct
import sys


def png_size(data):
    if data[:8] != b"\x89PNG\r\n\x1a\n" or data[12:16] != b"IHDR":
        raise SystemExit("not a PNG image")
    return struct.unpack(">II", data[16:24])


def main():
    if len(sys.argv) < 3:
        raise SystemExit(__doc__)
    images = [open(p, "rb").read() for p in sys.argv[2:]]
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries, bodies = b"", b""
    for data in images:
        w, h = png_size(data)
        if w != h or w > 256:
            raise SystemExit("icon images must be square, at most 256 pixels")
        entries += struct.pack("<BBBBHHII", w % 256, h % 256, 0, 0, 1, 32, len(data), offset)
        bodies += data
        offset += len(data)
    with open(sys.argv[1], "wb") as out:
        out.write(header + entries + bodies)


if __name__ == "__main__":
    main()
