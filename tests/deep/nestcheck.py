#!/usr/bin/env python3
"""Compares an archive with its deep-mode rebuild by Python's zipfile alone.

  nestcheck.py ORIGINAL CHANGED [KEPT ...]

Both must hold the same entries in the same order with the same names,
times, attributes, extra fields and comments, and the same archive comment;
a stored entry stays stored; every entry's content is the same, or both are
archives that hold the same by these rules in turn. KEPT are paths
("mid.zip/inner.zip") whose content must be byte for byte the same. A gzip
file must hold the same decompressed bytes, a PNG the same chunks but for
its image data, and the same pixels by the test support's own decoder (the
rows may be filtered anew). Prints the paths whose
content changed, one a line; exit status 1 on a difference.
"""
import gzip
import io
import os
import struct
import sys
import zipfile
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import pngdecode  # noqa: E402


def png_chunks(data):
    """The chunks other than IDAT, and every frame's pixels."""
    at, kept, image = 8, [], b""
    while at < len(data):
        length, = struct.unpack_from(">I", data, at)
        kind, body = data[at + 4:at + 8], data[at + 8:at + 8 + length]
        if kind == b"IDAT":
            image += body
        else:
            kept.append(data[at:at + 12 + length])
        at += 12 + length
    zlib.decompress(image)  # the image data decodes
    return kept, pngdecode.frames(data)


def same_by_kind(old, new, path, kept, deepened):
    if old.startswith(b"PK\x03\x04") and new.startswith(b"PK\x03\x04"):
        compare(old, new, path + "/", kept, deepened)
        return True
    if old.startswith(b"\x1f\x8b") and new.startswith(b"\x1f\x8b"):
        return gzip.decompress(old) == gzip.decompress(new)
    if old.startswith(b"\x89PNG") and new.startswith(b"\x89PNG"):
        return png_chunks(old) == png_chunks(new)
    return False


def fail(path, why):
    print(f"differs: {path or '(archive)'}: {why}")
    sys.exit(1)


def compare(original, changed, prefix, kept, deepened):
    with zipfile.ZipFile(io.BytesIO(original)) as a, zipfile.ZipFile(io.BytesIO(changed)) as b:
        if b.testzip() is not None:
            fail(prefix, "an entry does not read")
        if a.comment != b.comment:
            fail(prefix, "comment")
        left, right = a.infolist(), b.infolist()
        if [i.filename for i in left] != [i.filename for i in right]:
            fail(prefix, "names or order")
        for x, y in zip(left, right):
            path = prefix + x.filename
            for field in ("date_time", "external_attr", "internal_attr", "create_system",
                          "comment", "extra"):
                if getattr(x, field) != getattr(y, field):
                    fail(path, field)
            if x.compress_type == zipfile.ZIP_STORED and y.compress_type != zipfile.ZIP_STORED:
                fail(path, "no longer stored")
            old, new = a.read(x), b.read(y)
            if old == new:
                continue
            if path in kept:
                fail(path, "changed but must stay")
            deepened.append(path)
            if not same_by_kind(old, new, path, kept, deepened):
                fail(path, "content")


def main():
    original = open(sys.argv[1], "rb").read()
    changed = open(sys.argv[2], "rb").read()
    deepened = []
    compare(original, changed, "", set(sys.argv[3:]), deepened)
    for path in deepened:
        print(path)


main()
