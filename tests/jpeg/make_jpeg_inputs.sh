#!/usr/bin/env bash
# Writes JPEG files as real tools make them into folder $1: libjpeg-turbo's
# cjpeg (4:2:0, 4:4:4, greyscale, progressive, restart markers, arithmetic
# coding, a scan order that leaves bits out), wrjpgcom and jpegtran, and
# ImageMagick (an ICC profile, CMYK), an EXIF segment put in by Python; and
# files that are no JPEG to re-code: data after the end, cut short, a PNG.
set -euo pipefail
out="$1"
mkdir -p "$out"
cd "$out"
export MAGICK_TIME=1700000000 SOURCE_DATE_EPOCH=1700000000
convert wizard: -resize 150% picture.ppm
cjpeg -quality 85 -sample 2x2 picture.ppm >baseline-420.jpg
cjpeg -quality 90 -sample 1x1 picture.ppm >full-444.jpg
cjpeg -quality 80 -grayscale picture.ppm >grey.jpg
cjpeg -quality 85 -restart 1 picture.ppm >restart.jpg
# A progressive file with the standard tables (as older encoders wrote it).
cjpeg -quality 85 picture.ppm | jpegtran -progressive -copy all >progressive.jpg
wrjpgcom -comment "first comment" baseline-420.jpg | wrjpgcom -comment "second comment" >comments.jpg
convert picture.ppm -profile /usr/share/color/icc/ghostscript/srgb.icc -quality 85 icc.jpg
convert picture.ppm -colorspace CMYK -quality 85 cmyk.jpg
python3 - <<'PY'
import struct
# An EXIF segment (a TIFF header with an orientation entry) right after SOI.
tiff = b"II*\x00" + struct.pack("<I", 8) + struct.pack("<H", 1) + struct.pack("<HHII", 0x0112, 3, 1, 6) + struct.pack("<I", 0)
body = b"Exif\x00\x00" + tiff
data = open("comments.jpg", "rb").read()
open("exif.jpg", "wb").write(data[:2] + b"\xff\xe1" + struct.pack(">H", len(body) + 2) + body + data[2:])
PY
# Already optimal: jpegtran's own progressive re-coding.
jpegtran -optimize -progressive -copy all baseline-420.jpg >optimal.jpg
cjpeg -quality 85 -arithmetic picture.ppm >arithmetic.jpg
# DC complete, but the AC coefficients' last bit never sent.
printf '0,1,2: 0 0 0 0;\n0: 1 63 0 1;\n1: 1 63 0 1;\n2: 1 63 0 1;\n' >partial.scans
cjpeg -quality 85 -scans partial.scans picture.ppm >partial-bits.jpg
{ cat baseline-420.jpg; printf 'appended'; } >trailing.jpg
head -c 20000 baseline-420.jpg >truncated.jpg
convert wizard: not-a-jpeg.jpg.png && mv not-a-jpeg.jpg.png not-a-jpeg.jpg
# Pairs for the coefficient comparison.
djpeg baseline-420.jpg | cjpeg -quality 85 -sample 2x2 >reencoded.jpg
wrjpgcom -replace -comment "another comment" comments.jpg >changed-comment.jpg
jpegtran -optimize -copy none comments.jpg >no-markers.jpg
jpegtran -optimize -copy all comments.jpg >jpegtran-optimised.jpg
rm -f picture.ppm partial.scans
