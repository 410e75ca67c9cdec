#!/usr/bin/env python3
"""Writes archives that Tarvex must refuse, each for one cause, into a folder.

  refusal_archives.py OUT_FOLDER

Every archive is written byte by byte here (local headers, central
directory, end record), so that each holds exactly the one thing wrong
that its name says.
"""
import os
import struct
import sys
import zlib

TEXT = b"Some words that Deflate can make a little smaller. " * 40


def entry(name, data=TEXT, method=8, flags=0, external=0, made_by=0x031E, packed=None,
          crc=None, size=None):
    if packed is None:
        if method == 8:
            compressor = zlib.compressobj(9, zlib.DEFLATED, -15)
            packed = compressor.compress(data) + compressor.flush()
        else:
            packed = data
    return {
        "name": name if isinstance(name, bytes) else name.encode(),
        "data": data,
        "method": method,
        "flags": flags,
        "external": external,
        "made_by": made_by,
        "packed": packed,
        "crc": zlib.crc32(data) if crc is None else crc,
        "size": len(data) if size is None else size,
    }


def local_header(e):
    return struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, e["flags"], e["method"], 0, 0x5021,
                       e["crc"], len(e["packed"]), e["size"], len(e["name"]), 0) + e["name"]


def archive(entries, inside=None):
    """`inside`: an entry whose local header and data lie inside the stored
    data of the first entry, so that the two share bytes."""
    if inside is not None:
        hidden = local_header(inside) + inside["packed"]
        entries = [entry(entries[0]["name"], data=b"xx" + hidden + b"yy", method=0)] + entries[1:]
    body = b""
    central = b""
    listed = []
    for e in entries:
        listed.append((e, len(body)))
        body += local_header(e) + e["packed"]
    if inside is not None:
        listed.append((inside, len(local_header(entries[0])) + 2))
    for e, offset in listed:
        central += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, e["made_by"], 20, e["flags"],
                               e["method"], 0, 0x5021, e["crc"], len(e["packed"]), e["size"],
                               len(e["name"]), 0, 0, 0, 0, e["external"], offset) + e["name"]
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(listed), len(listed), len(central),
                      len(body), 0)
    return body + central + end


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    cut = zlib.compressobj(9, zlib.DEFLATED, -15)
    whole = cut.compress(TEXT * 4) + cut.flush()
    made = {
        "not-zip.zip": b"This is a text file, not an archive.\n" * 4,
        "cut-short.zip": archive([entry("a.txt"), entry("b.txt")])[:150],
        "parent.zip": archive([entry("ok.txt"), entry("../evil.txt")]),
        "absolute.zip": archive([entry("/etc/evil.txt")]),
        "nul-name.zip": archive([entry(b"a\x00b.txt")]),
        "link.zip": archive([entry("link", data=b"/etc/passwd", method=0,
                                   external=(0o120777 << 16))]),
        "overlap.zip": archive([entry("a.txt")], inside=entry("b.txt")),
        "deflate64.zip": archive([entry("a.txt", method=9)]),
        "bzip2.zip": archive([entry("a.txt", method=12)]),
        "lzma.zip": archive([entry("a.txt", method=14)]),
        "encrypted.zip": archive([entry("a.txt", flags=1)]),
        # The Deflate stream cut short, its sizes made to agree with the cut.
        "truncated-entry.zip": archive([entry("a.txt", data=TEXT * 4,
                                              packed=whole[:len(whole) // 2])]),
        "bad-crc.zip": archive([entry("a.txt", crc=zlib.crc32(TEXT) ^ 1)]),
    }
    for name, data in made.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


main()
