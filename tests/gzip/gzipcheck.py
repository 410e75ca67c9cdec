#!/usr/bin/env python3
"""Compares a re-packed gzip file with its original, with Python's zlib:
the same members in the same order, each with the same header bytes, the
same trailer and the same content, and the same bytes after the last one.
Usage: gzipcheck.py ORIGINAL NEW; exit status 0 when they match."""
import struct
import sys
import zlib


def members(data):
    """Each member as (header bytes, content, trailer), and what follows."""
    found, at = [], 0
    while at < len(data) and data[at:at + 2] == b"\x1f\x8b":
        flags = data[at + 3]
        pos = at + 10
        if flags & 4:
            pos += 2 + struct.unpack("<H", data[pos:pos + 2])[0]
        for bit in (8, 16):
            if flags & bit:
                pos = data.index(b"\x00", pos) + 1
        if flags & 2:
            pos += 2
        header = data[at:pos]
        inflater = zlib.decompressobj(-15)
        content = inflater.decompress(data[pos:])
        if not inflater.eof:
            raise ValueError("a member's stream does not end")
        end = len(data) - len(inflater.unused_data)
        trailer = data[end:end + 8]
        crc, size = struct.unpack("<II", trailer)
        if crc != zlib.crc32(content) or size != len(content) & 0xFFFFFFFF:
            raise ValueError("a member's trailer does not match its content")
        found.append((header, content, trailer))
        at = end + 8
    return found, data[at:]


def main():
    original = open(sys.argv[1], "rb").read()
    new = open(sys.argv[2], "rb").read()
    before, rest_before = members(original)
    after, rest_after = members(new)
    if len(before) != len(after):
        sys.exit(f"{len(before)} members before, {len(after)} after")
    for number, (a, b) in enumerate(zip(before, after), 1):
        for part, name in ((0, "header"), (1, "content"), (2, "trailer")):
            if a[part] != b[part]:
                sys.exit(f"member {number}: the {name} differs")
    if rest_before != rest_after:
        sys.exit("the bytes after the last member differ")


main()
