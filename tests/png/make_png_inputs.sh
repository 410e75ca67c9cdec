#!/usr/bin/env bash
# Writes PNG files as real tools make them into folder $1: ImageMagick
# (with text, pHYs, iCCP, interlaced, 16-bit, palette), optipng, and a
# writer of Python's zlib alone (several IDAT chunks, and an animated PNG
# whose frames are split over several fdAT chunks).
set -euo pipefail
out="$1"
mkdir -p "$out"
cd "$out"
export MAGICK_TIME=1700000000 SOURCE_DATE_EPOCH=1700000000
convert rose: -resize 200% -set comment "a rose" -density 72 -units PixelsPerInch im-text-phys.png
convert rose: -resize 150% -interlace PNG im-interlaced.png
convert rose: -resize 150% -depth 16 PNG48:im-16bit.png
convert rose: -resize 200% -colors 16 PNG8:im-palette.png
convert rose: -resize 200% -profile /usr/share/color/icc/ghostscript/srgb.icc im-iccp.png
convert rose: -resize 200% -quality 10 im-fast.png
cp im-text-phys.png optipng.png && optipng -quiet -o2 optipng.png
convert rose: -resize 150% -colorspace Gray -depth 8 im-grey.png
convert rose: -resize 150% -alpha set -channel A -fx 'i<20?0:1' +channel PNG32:im-rgba.png
convert rose: -resize 150% -fuzz 20% -transparent white -colors 24 PNG8:im-palette-trns.png
if command -v zopflipng >/dev/null; then
    zopflipng -q -y im-text-phys.png zopflipng.png >/dev/null
else
    cp im-text-phys.png zopflipng.png
fi
python3 - <<'PY'
import struct, zlib

def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

def scanlines(width, height, phase):
    rows = []
    for y in range(height):
        row = b"".join(bytes([(x // 4 * 9 + phase) % 256, (y // 3 * 5) % 256, ((x // 8) ^ (y // 8)) * 16 % 256]) for x in range(width))
        rows.append(bytes([y % 5]) + row)
    return b"".join(rows)

def ihdr(width, height):
    return chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))

def split(data, size):
    return [data[i:i + size] for i in range(0, len(data), size)] or [b""]

signature = b"\x89PNG\r\n\x1a\n"
width, height = 120, 90
# Several IDAT chunks of 4 KB, Python's zlib at level 9, a text chunk after them.
stream = zlib.compress(scanlines(width, height, 0), 9)
body = b"".join(chunk(b"IDAT", part) for part in split(stream, 4096))
open("python-zlib.png", "wb").write(signature + ihdr(width, height) + chunk(b"tEXt", b"Software\x00python zlib") + body + chunk(b"tEXt", b"Comment\x00after the data") + chunk(b"IEND", b""))

# An animated PNG: the default image is the first frame, two more in fdAT.
frames = 3
out = signature + ihdr(width, height) + chunk(b"acTL", struct.pack(">II", frames, 0))
sequence = 0
for frame in range(frames):
    control = struct.pack(">IIIIIHHBB", sequence, width, height, 0, 0, 1, 10, 0, 0)
    out += chunk(b"fcTL", control)
    sequence += 1
    stream = zlib.compress(scanlines(width, height, frame * 40), 6)
    for part in split(stream, 3000):
        if frame == 0:
            out += chunk(b"IDAT", part)
        else:
            out += chunk(b"fdAT", struct.pack(">I", sequence) + part)
            sequence += 1
out += chunk(b"IEND", b"")
open("python-apng.png", "wb").write(out)
PY
# Left as they are.
{ cat python-zlib.png; printf 'after the end'; } > after-iend.png
python3 - <<'PY'
data = bytearray(open("python-zlib.png", "rb").read())
data[8 + 8 + 13] ^= 1  # the IHDR chunk's CRC
open("bad-crc.png", "wb").write(bytes(data))
PY
head -c -100 python-zlib.png > truncated.png
# Image data that decodes, but a row's filter type is 7: libpng refuses it.
python3 - <<'PY'
import struct, zlib
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
rows = b"".join(bytes([7 if y == 5 else 1]) + bytes((x * y) % 256 for x in range(60)) for y in range(20))
open("bad-filter.png", "wb").write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 20, 20, 8, 2, 0, 0, 0))
                                   + chunk(b"IDAT", zlib.compress(rows, 1)) + chunk(b"IEND", b""))
PY
