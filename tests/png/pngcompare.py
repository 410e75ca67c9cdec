#!/usr/bin/env python3
"""Compares a re-packed PNG file with its original, by Python alone (zlib
and the test support's own decoder): every chunk's CRC right, the same
chunks in the same order, every chunk but the image data byte for byte,
the image data chunks as many as before with the same sequence numbers,
every frame the same 16-bit RGBA pixels.
--same-streams: each stream also decodes to the same bytes (the filters kept).
--reduced: the pixel format may differ: IHDR in its bit depth and colour
type, PLTE, tRNS, bKGD, sBIT, hIST and sPLT in what they hold, and a PLTE
or tRNS may be new; no other chunk differs and none is gone.
Usage: pngcompare.py ORIGINAL NEW [--same-streams] [--reduced]; exit status
0 when they match."""
import os
import sys
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import pngdecode  # noqa: E402

IMAGE = (b"IDAT", b"fdAT")
REWRITTEN = (b"PLTE", b"tRNS", b"bKGD", b"sBIT", b"hIST", b"sPLT")


def streams(found):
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
    old_data = open(sys.argv[1], "rb").read()
    new_data = open(sys.argv[2], "rb").read()
    reduced = "--reduced" in sys.argv[3:]
    before = pngdecode.chunks(old_data)
    after = pngdecode.chunks(new_data)
    kinds_before = [c[0] for c in before]
    kinds_after = [c[0] for c in after]
    if reduced:
        kinds_after = [k for k, c in zip(kinds_after, after)
                       if k not in (b"PLTE", b"tRNS") or k in kinds_before]
    if kinds_before != kinds_after:
        sys.exit("the chunks differ in kind or order")
    new_by_kind = [c for c in after if not reduced or c[0] not in (b"PLTE", b"tRNS")
                   or c[0] in kinds_before]
    for (kind, body, whole), (_, new_body, new_whole) in zip(before, new_by_kind):
        if kind == b"fdAT" and body[:4] != new_body[:4]:
            sys.exit("an fdAT sequence number differs")
        if kind in IMAGE:
            continue
        if reduced and kind == b"IHDR":
            if body[:8] != new_body[:8] or body[10:] != new_body[10:]:
                sys.exit("the IHDR differs beyond its pixel format")
            continue
        if reduced and kind in REWRITTEN:
            continue
        if whole != new_whole:
            sys.exit(f"a {kind.decode()} chunk differs")
    if "--same-streams" in sys.argv[3:] and streams(before) != streams(after):
        sys.exit("the image data differs")
    if pngdecode.frames(old_data) != pngdecode.frames(new_data):
        sys.exit("the pixels differ")


main()
