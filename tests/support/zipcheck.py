#!/usr/bin/env python3
"""Independent checks of archives with Python's zipfile.

  zipcheck.py same A B      names, CRCs and bytes of every file are equal
  zipcheck.py test A        every entry reads back
  zipcheck.py make OUT KIND builds a test archive (see KINDS)
"""
import sys
import zipfile

KINDS = {
    "deflated": dict(compression=zipfile.ZIP_DEFLATED),
    "stored": dict(compression=zipfile.ZIP_STORED),
    "zip64": dict(compression=zipfile.ZIP_DEFLATED, force_zip64=True),
}


def files(path):
    with zipfile.ZipFile(path) as archive:
        return {i.filename: (i.CRC, archive.read(i)) for i in archive.infolist()}


def make(out, kind):
    payload = [("a.txt", b"hello hello hello hello\n" * 50), ("dir/b.bin", bytes(range(256)) * 8),
               ("dir/sub/", b""), ("tiny", b"ab"), ("empty", b"")]
    if kind == "descriptor":
        # Written to an unseekable stream: every entry gets a data descriptor.
        class Stream:
            def __init__(self, f):
                self.f = f
            def write(self, b):
                return self.f.write(b)
            def flush(self):
                self.f.flush()
        with open(out, "wb") as raw:
            with zipfile.ZipFile(Stream(raw), "w", zipfile.ZIP_DEFLATED) as archive:
                for name, data in payload:
                    archive.writestr(name, data)
        return
    options = KINDS[kind]
    with zipfile.ZipFile(out, "w", options["compression"]) as archive:
        for name, data in payload:
            if name.endswith("/"):
                archive.writestr(zipfile.ZipInfo(name), b"")
                continue
            with archive.open(name, "w", force_zip64=options.get("force_zip64", False)) as f:
                f.write(data)


def main():
    command = sys.argv[1]
    if command == "same":
        a, b = files(sys.argv[2]), files(sys.argv[3])
        if a != b:
            print("differ:", sorted(set(a) ^ set(b)) or [k for k in a if a[k] != b.get(k)])
            return 1
        return 0
    if command == "test":
        with zipfile.ZipFile(sys.argv[2]) as archive:
            return 0 if archive.testzip() is None else 1
    if command == "make":
        make(sys.argv[2], sys.argv[3])
        return 0
    return 2


sys.exit(main())
