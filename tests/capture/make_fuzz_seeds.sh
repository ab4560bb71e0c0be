#!/usr/bin/env bash
# Makes the seed inputs of the picture decoder's and the line detection's fuzz
# targets in fuzz_corpus/. The files are committed: run this only to change
# them (the four 9 x 7 "seed" pictures are older and kept as they are).
# Needs imagemagick, webp (cwebp, img2webp) and libjpeg-turbo-progs (cjpeg).
#
# Small real files that reach past the headers: each format's main variants
# (interlaced and palette PNG, progressive, arithmetic and CMYK JPEG, WebP
# with alpha, lossless and animated), a 1 x 1 and a very wide picture, and
# what an upload can hold besides: a header declaring too many pixels, a cut
# file, a JPEG with stray bytes between its markers.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
images="$here/fuzz_corpus/image_decode"
detect="$here/fuzz_corpus/detect"
mkdir -p "$images" "$detect"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# No dates or comments, so that a run makes the same bytes again.
im() { convert "$@"; }
strip=(-strip -define png:exclude-chunks=date,time,tEXt,zTXt)
# ImageMagick's built-in photograph, as texture.
rose=(rose: -resize '16x12!')

# PNG
im "${rose[@]}" \( -size 16x12 gradient:white-black \) -alpha off -compose copyopacity -composite \
  "${strip[@]}" -interlace PNG PNG32:"$images/png-interlaced-rgba.png"
im -size 16x12 xc:none -fill '#c03020' -draw 'circle 8,6 8,1' -fill '#2040c0' -draw 'rectangle 0,10 15,11' \
  "${strip[@]}" PNG8:"$images/png-palette-transparent.png"
im -size 1x1 xc:gray40 "${strip[@]}" -define png:color-type=0 -define png:bit-depth=8 "$images/png-grey-1x1.png"
im -size 8x6 gradient:white-black \( -size 8x6 gradient:black-white \) -alpha off -compose copyopacity -composite \
  -colorspace gray "${strip[@]}" -define png:color-type=4 -define png:bit-depth=16 "$images/png-grey-alpha-16bit.png"
im "${rose[@]}" -threshold 50% "${strip[@]}" -define png:color-type=0 -define png:bit-depth=1 "$images/png-1bit.png"
im rose: -resize '4000x1!' "${strip[@]}" PNG24:"$images/png-wide-4000x1.png"

# JPEG
im "${rose[@]}" -strip -quality 50 -sampling-factor 2x2 "$images/jpeg-420.jpg"
im "${rose[@]}" -strip -quality 50 -interlace JPEG "$images/jpeg-progressive.jpg"
im -size 1x1 xc:gray40 -strip -colorspace gray "$images/jpeg-grey-1x1.jpg"
im rose: -resize '2048x2!' -strip -quality 30 "$images/jpeg-wide-2048x2.jpg"
im "${rose[@]}" -resize '8x8!' -strip -quality 50 -colorspace CMYK "$images/jpeg-cmyk.jpg"
im -size 1x1 xc:gray40 -strip -colorspace gray -interlace JPEG "$work/progressive-1x1.jpg"
im "${rose[@]}" -strip -depth 8 "$work/rose.ppm"
cjpeg -quality 50 -arithmetic "$work/rose.ppm" >"$images/jpeg-arithmetic.jpg"
cjpeg -quality 50 -sample 1x1 -restart 1 "$work/rose.ppm" >"$images/jpeg-444-restarts.jpg"

# WebP
cwebp -quiet -q 30 -alpha_q 50 "$images/png-interlaced-rgba.png" -o "$images/webp-lossy-alpha.webp"
cwebp -quiet -lossless -exact "$images/png-interlaced-rgba.png" -o "$images/webp-lossless-alpha.webp"
cwebp -quiet -lossless "$images/png-grey-1x1.png" -o "$images/webp-1x1.webp"
cwebp -quiet -q 30 "$images/png-wide-4000x1.png" -o "$images/webp-wide-4000x1.webp"
im -size 4x4 xc:red "$work/a.png"
im -size 4x4 xc:blue "$work/b.png"
img2webp -loop 0 -lossless -d 100 "$work/a.png" "$work/b.png" -o "$images/webp-animated.webp" >/dev/null 2>&1

# What an upload can hold besides. Headers declaring 20000 x 20000 pixels
# (16384 x 16384 for WebP, its largest), files cut short, stray bytes.
python3 - "$images" "$work" <<'EOF'
import struct, sys, zlib
out = sys.argv[1]

def read(name):
    with open(f"{out}/{name}", "rb") as f:
        return f.read()

def write(name, data):
    with open(f"{out}/{name}", "wb") as f:
        f.write(data)

def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

# A grey PNG whose one row of data would have to fill 20000 x 20000.
write("png-too-large.png", b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 20000, 20000, 8, 0, 0, 0, 0))
      + chunk(b"IDAT", zlib.compress(b"\0" * 16, 9)) + chunk(b"IEND", b""))
png = read("png-interlaced-rgba.png")
write("png-truncated.png", png[: png.index(b"IDAT") + 40])

jpeg = read("jpeg-420.jpg")
sof = jpeg.index(b"\xff\xc0")
write("jpeg-too-large.jpg", jpeg[: sof + 5] + struct.pack(">HH", 20000, 20000) + jpeg[sof + 9 :])
write("jpeg-truncated.jpg", jpeg[: len(jpeg) - 40])
write("jpeg-stray-bytes.jpg", jpeg[:-2] + b"\x00\x11\x22" + jpeg[-2:])
dht = jpeg.index(b"\xff\xc4")
write("jpeg-stray-bytes-header.jpg", jpeg[:dht] + b"\x00\x11\x22" + jpeg[dht:])
# More scans than a decoder should take (libjpeg-turbo stops at 500): the
# last scan of a small progressive picture again and again, behind stray bytes
# that make the decoder warn first.
with open(f"{sys.argv[2]}/progressive-1x1.jpg", "rb") as f:
    progressive = f.read()
sof = progressive.index(b"\xff\xc2")
last = progressive[progressive.rindex(b"\xff\xda") : -2]
write("jpeg-many-scans.jpg",
      progressive[:sof] + b"\x00\x11\x22" + progressive[sof:-2] + last * 510 + progressive[-2:])

# A lossless WebP's header: signature 0x2f, then width - 1 and height - 1 in
# 14 bits each, least significant first.
webp = read("webp-1x1.webp")
at = webp.index(b"VP8L") + 8
bits = int.from_bytes(webp[at + 1 : at + 5], "little") & ~((1 << 28) - 1) | 16383 | 16383 << 14
write("webp-too-large.webp", webp[: at + 1] + bits.to_bytes(4, "little") + webp[at + 5 :])
webp = read("webp-lossless-alpha.webp")
write("webp-truncated.webp", webp[: len(webp) * 2 // 3])
EOF

# Line detection (see detect_fuzz.cpp for the layout): pictures with
# separators across the columns, down the rows, in a grid, and none.
python3 - "$detect" <<'EOF'
import struct, sys
out = sys.argv[1]

def seed(name, w, h, rect, depth, point, mode, columns, rows=()):
    # Columns read the levels from the list's start, rows from its end.
    levels = list(columns) + list(reversed(rows))
    head = struct.pack("<HH4hBBBB", w - 1, h - 1, *rect, depth, point[0], point[1], mode)
    with open(f"{out}/{name}", "wb") as f:
        f.write(head + bytes(levels))

def bands(count, background, lines):
    # `count` bands of three pixels; `lines` maps a band to its level.
    return [lines.get(i, background) for i in range(count)]

dark = {53: 60}             # x or y 159..161
seed("columns", 320, 200, (0, 0, 320, 200), 1, (40, 50), 1, bands(107, 200, dark))
seed("rows-rgb", 200, 256, (0, 0, 200, 256), 1, (50, 100), 0 | 4, [200], bands(86, 200, {42: 60}))
seed("grid", 320, 256, (0, 0, 320, 256), 2, (120, 100), 2, bands(107, 200, dark), bands(86, 200, {42: 60}))
seed("bright-lines-offset", 320, 256, (8, 4, 316, 250), 3, (10, 10), 3 | 4,
     bands(107, 90, {54: 140}), bands(86, 90, {43: 140}))
seed("two-separators", 320, 200, (0, 0, 320, 200), 1, (0, 0), 1, bands(107, 120, {40: 20, 80: 20}))
seed("no-separator-step", 320, 200, (0, 0, 320, 200), 2, (0, 0), 1, [100] * 53 + [160] * 54)
seed("outside", 64, 48, (-100, -100, 30000, 30000), 1, (0, 0), 0, [1, 2, 3])
EOF
