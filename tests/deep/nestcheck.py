#!/usr/bin/env python3
"""Compares an archive with its deep-mode rebuild by Python's zipfile alone.

  nestcheck.py ORIGINAL CHANGED [KEPT ...]

Both must hold the same entries in the same order with the same names,
times, attributes, extra fields and comments, and the same archive comment;
a stored entry stays stored; every entry's content is the same, or both are
archives that hold the same by these rules in turn. KEPT are paths
("mid.zip/inner.zip") whose content must be byte for byte the same. Prints
the paths whose content changed, one a line; exit status 1 on a difference.
"""
import io
import sys
import zipfile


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
            if not (old.startswith(b"PK\x03\x04") and new.startswith(b"PK\x03\x04")):
                fail(path, "content")
            deepened.append(path)
            compare(old, new, path + "/", kept, deepened)


def main():
    original = open(sys.argv[1], "rb").read()
    changed = open(sys.argv[2], "rb").read()
    deepened = []
    compare(original, changed, "", set(sys.argv[3:]), deepened)
    for path in deepened:
        print(path)


main()
