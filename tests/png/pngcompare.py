#!/usr/bin/env python3
"""Compares a re-packed PNG file with its original, with Python's zlib:
every chunk's CRC right, the same chunks in the same order, every chunk
but the image data byte for byte, the image data chunks as many as before
with the same sequence numbers, each stream (IDAT, each frame's fdAT)
decoding to the same bytes with a right Adler-32.
Usage: pngcompare.py ORIGINAL NEW; exit status 0 when they match."""
import struct
import sys
import zlib

IMAGE = (b"IDAT", b"fdAT")


def chunks(data):
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("no PNG signature")
    found, at = [], 8
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        crc = struct.unpack(">I", data[at + 8 + length:at + 12 + length])[0]
        if crc != zlib.crc32(kind + body):
            raise ValueError(f"bad CRC in {kind}")
        found.append((kind, body, data[at:at + 12 + length]))
        at += 12 + length
    return found


def streams(found):
    """Each run of IDAT or fdAT chunks, decoded."""
    runs, previous = [], None
    for kind, body, _ in found:
        if kind in IMAGE:
            part = body[4:] if kind == b"fdAT" else body
            if kind == previous:
                runs[-1] += part
            else:
                runs.append(part)
        previous = kind
    return [zlib.decompress(run) for run in runs]


def main():
    before = chunks(open(sys.argv[1], "rb").read())
    after = chunks(open(sys.argv[2], "rb").read())
    if [c[0] for c in before] != [c[0] for c in after]:
        sys.exit("the chunks differ in kind or order")
    for (kind, body, whole), (_, new_body, new_whole) in zip(before, after):
        if kind == b"fdAT" and body[:4] != new_body[:4]:
            sys.exit("an fdAT sequence number differs")
        if kind not in IMAGE and whole != new_whole:
            sys.exit(f"a {kind.decode()} chunk differs")
    if streams(before) != streams(after):
        sys.exit("the image data differs")


main()
