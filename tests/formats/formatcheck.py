#!/usr/bin/env python3
"""Checks of the container rules that ZIP-based formats set, read with
Python's zipfile and the raw local headers.

  formatcheck.py order A B        both list the same entry names in the same order
  formatcheck.py mimetype F       "mimetype" is the first entry, stored, with no
                                  extra field in its local or central header
  formatcheck.py first F N...     the first entries are N... in that order
  formatcheck.py stored F N       entry N is stored
"""
import struct
import sys
import zipfile


def names(path):
    with zipfile.ZipFile(path) as archive:
        return [info.filename for info in archive.infolist()]


def main():
    command, path = sys.argv[1], sys.argv[2]
    with zipfile.ZipFile(path) as archive:
        infos = archive.infolist()
    if command == "order":
        return names(path) == names(sys.argv[3])
    if command == "first":
        wanted = sys.argv[3:]
        return [info.filename for info in infos[: len(wanted)]] == wanted
    if command == "stored":
        return any(i.filename == sys.argv[3] and i.compress_type == zipfile.ZIP_STORED
                   for i in infos)
    if command == "mimetype":
        first = infos[0]
        with open(path, "rb") as f:
            f.seek(first.header_offset)
            local = f.read(30)
        local_extra = struct.unpack_from("<H", local, 28)[0]
        return (first.filename == "mimetype" and first.compress_type == zipfile.ZIP_STORED
                and first.extra == b"" and local_extra == 0 and first.header_offset == 0)
    raise SystemExit("unknown command " + command)


if __name__ == "__main__":
    sys.exit(0 if main() else 1)
