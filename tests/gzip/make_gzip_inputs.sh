#!/usr/bin/env bash
# Writes gzip files as real tools make them into folder $1: each name says
# how it was made. Text from the system's licence files.
set -euo pipefail
out="$1"
mkdir -p "$out"
cd "$out"
licences=/usr/share/common-licenses
cat "$licences/GPL-3" > text.txt
cat "$licences/GPL-2" "$licences/LGPL-2.1" "$licences/Apache-2.0" > other.txt
for i in 1 2 3 4 5 6 7 8; do cat "$licences/GPL-3" "$licences/Artistic"; done > large.txt

gzip -9 -c text.txt > gzip-9.gz
gzip -1 -c text.txt > gzip-1.gz
gzip -n -9 -c text.txt > gzip-n.gz
cp text.txt named.txt && gzip -9 -f named.txt # FNAME and the file's time
pigz -c text.txt > pigz.gz
pigz --rsyncable -c large.txt > pigz-rsyncable.gz
{ gzip -6 -c text.txt; gzip -1 -c other.txt; pigz -c large.txt; } > multi-member.gz
: > empty.txt && gzip -9 -c empty.txt > empty.gz
{ gzip -1 -c other.txt; head -c 1024 /dev/zero; } > zero-padded.gz
mkdir -p tree/doc && cp text.txt other.txt tree/doc/
tar --mtime=@1700000000 --owner=0 --group=0 -czf tar-czf.tgz tree
# FEXTRA, FNAME, FCOMMENT and FHCRC together, written by Python's zlib.
python3 - <<'PY'
import struct, zlib
data = open("other.txt", "rb").read()
extra = b"Ax" + struct.pack("<H", 3) + b"abc"
header = b"\x1f\x8b\x08" + bytes([0x04 | 0x08 | 0x10 | 0x02]) + struct.pack("<I", 1234567890)
header += b"\x00\x03" + struct.pack("<H", len(extra)) + extra + b"other.txt\x00" + "a comment, ünïcode".encode() + b"\x00"
header += struct.pack("<H", zlib.crc32(header) & 0xFFFF)
packer = zlib.compressobj(4, zlib.DEFLATED, -15)
body = packer.compress(data) + packer.flush()
open("all-fields.gz", "wb").write(header + body + struct.pack("<II", zlib.crc32(data), len(data)))
# The same with a header CRC that gzip -t refuses.
bad = header[:-2] + struct.pack("<H", (zlib.crc32(header[:-2]) ^ 0xFFFF) & 0xFFFF)
open("bad-header-crc.gz", "wb").write(bad + body + struct.pack("<II", zlib.crc32(data), len(data)))
PY
# Left as they are.
bgzip -c large.txt > bgzf.gz
{ gzip -9 -c text.txt; printf 'garbage'; } > trailing-garbage.gz
gzip -9 -c text.txt | head -c 4000 > truncated.gz
rm -rf tree named.txt empty.txt
