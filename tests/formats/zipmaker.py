#!/usr/bin/env python3
"""Makes a small archive for the format tests with Python's zipfile.

  zipmaker.py OUT NAME:HOW ...

HOW is "s" (stored) or "d" (deflated), optionally followed by "+align" for
an alignment record (0xD935) in the entry's extra field. Entries are written
in the order given.
"""
import struct
import sys
import zipfile

with zipfile.ZipFile(sys.argv[1], "w") as archive:
    for spec in sys.argv[2:]:
        name, how = spec.rsplit(":", 1)
        info = zipfile.ZipInfo(name, (2020, 1, 1, 0, 0, 0))
        info.compress_type = zipfile.ZIP_STORED if how[0] == "s" else zipfile.ZIP_DEFLATED
        if how.endswith("+align"):
            info.extra = struct.pack("<HHH", 0xD935, 2, 4)
        data = b"" if name.endswith("/") else (name.encode() + b" holds some text. ") * 20
        archive.writestr(info, data)
