#!/usr/bin/env python3
"""Checks that an archive holds what another holds, each entry by its kind,
with the decoders people use: Python's zipfile and zlib, djpeg.

  deepcheck.py same A B     the same entries (their order aside); each entry the
                            same bytes, or the same by its kind: a nested
                            archive (recursively; stored stays stored), a gzip
                            file (headers, trailers, decompressed bytes), a PNG
                            (every chunk but the image data byte for byte, every
                            frame the same pixels by the test support's own
                            decoder: the rows may be filtered anew), a JPEG (djpeg gives
                            the same pixels; its markers but the Huffman tables
                            and scan headers byte for byte)
  deepcheck.py bytes A B    the same entries, every one byte for byte (the order
                            aside: the order is the formats' rules' business)
  deepcheck.py record W     every hash and size in the wheel's RECORD holds
  deepcheck.py changed A B  prints "KIND NAME SIZE-A SIZE-B" for every entry
                            whose bytes differ (nested entries as OUTER!INNER;
                            sizes are the stored sizes in their archive)
Prints what differs and exits with 1 when a check fails.
"""
import base64
import hashlib
import io
import os
import struct
import subprocess
import sys
import tempfile
import zipfile
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import pngdecode  # noqa: E402


def kind_of(data):
    if data.startswith(b"PK\x03\x04"):
        return "ZIP"
    if data.startswith(b"\x1f\x8b\x08"):
        return "GZ"
    if data.startswith(b"\x89PNG\r\n\x1a\n"):
        return "PNG"
    if data.startswith(b"\xff\xd8\xff"):
        return "JPEG"
    return ""


def gzip_members(data):
    """(header bytes, decompressed bytes, trailer) per member, then the rest."""
    members, at = [], 0
    while at + 10 <= len(data) and data[at:at + 3] == b"\x1f\x8b\x08":
        flags, end = data[at + 3], at + 10
        if flags & 4:
            end += 2 + struct.unpack_from("<H", data, end)[0]
        for bit in (8, 16):
            if flags & bit:
                end = data.index(b"\0", end) + 1
        if flags & 2:
            end += 2
        inflater = zlib.decompressobj(-15)
        content = inflater.decompress(data[end:])
        if not inflater.eof:
            raise ValueError("a gzip member ends early")
        stream_end = len(data) - len(inflater.unused_data)
        members.append((data[at:end], content, data[stream_end:stream_end + 8]))
        at = stream_end + 8
    return members, data[at:]


def png_parts(data):
    """The chunks but the image data (a run of IDAT or fdAT chunks counts
    as one), and every frame's pixels."""
    kept, runs, previous, at = [], [], None, 8
    while at < len(data):
        length, kind = struct.unpack_from(">I4s", data, at)
        body = data[at + 8:at + 8 + length]
        if kind in (b"IDAT", b"fdAT"):
            part = body[4:] if kind == b"fdAT" else body
            if kind == previous:
                runs[-1] += part
            else:
                runs.append(part)
                kept.append((kind, b""))
        else:
            kept.append((kind, body))
        previous = kind
        at += 12 + length
    return data[:8], kept, pngdecode.frames(data)


def jpeg_segments(data):
    """The marker segments before the first scan that a re-coding of the
    Huffman tables keeps, each group in its order: the metadata (APPn such
    as JFIF, EXIF and ICC, and COM), and the tables (DQT, DRI). A coder may
    write the two groups interleaved differently."""
    metadata, tables, at = [], [], 2
    while at + 4 <= len(data) and data[at] == 0xFF and data[at + 1] != 0xDA:
        end = at + 2 + struct.unpack_from(">H", data, at + 2)[0]
        if 0xE0 <= data[at + 1] <= 0xEF or data[at + 1] == 0xFE:
            metadata.append(data[at:end])
        elif data[at + 1] in (0xDB, 0xDD):
            tables.append(data[at:end])
        at = end
    return metadata, tables


def jpeg_pixels(data):
    with tempfile.NamedTemporaryFile(suffix=".jpg") as file:
        file.write(data)
        file.flush()
        return subprocess.run(["djpeg", "-pnm", file.name], check=True,
                              capture_output=True).stdout


def jpeg_same(a, b):
    return jpeg_segments(a) == jpeg_segments(b) and jpeg_pixels(a) == jpeg_pixels(b)


def same_content(a, b, name, problems):
    if a == b:
        return
    kind = kind_of(a)
    try:
        if kind == "ZIP":
            same_archives(zipfile.ZipFile(io.BytesIO(a)), zipfile.ZipFile(io.BytesIO(b)),
                          name + "!", problems)
            return
        if kind == "GZ" and gzip_members(a) == gzip_members(b):
            return
        if kind == "PNG" and png_parts(a) == png_parts(b):
            return
        if kind == "JPEG" and jpeg_same(a, b):
            return
    except Exception as error:  # a changed entry that does not decode is a difference
        problems.append(f"{name}: {kind} does not decode the same: {error}")
        return
    problems.append(f"{name}: {kind or 'content'} differs")


def same_archives(a, b, prefix, problems):
    infos_a, infos_b = a.infolist(), {i.filename: i for i in b.infolist()}
    if sorted(i.filename for i in infos_a) != sorted(i.filename for i in b.infolist()):
        problems.append(f"{prefix}: the entry names differ")
        return
    for info_a in infos_a:
        info_b = infos_b[info_a.filename]
        data_a, data_b = a.read(info_a), b.read(info_b)
        name = prefix + info_a.filename
        if (kind_of(data_a) == "ZIP" and info_a.compress_type == zipfile.ZIP_STORED and
                info_b.compress_type != zipfile.ZIP_STORED):
            problems.append(f"{name}: a stored archive is no longer stored")
        same_content(data_a, data_b, name, problems)


def changed(a, b, prefix, out):
    infos_b = {i.filename: i for i in b.infolist()}
    for info_a in a.infolist():
        info_b = infos_b.get(info_a.filename)
        if info_b is None:
            continue
        data_a, data_b = a.read(info_a), b.read(info_b)
        if data_a == data_b:
            continue
        kind = kind_of(data_a) or "OTHER"
        out.append(f"{kind} {prefix}{info_a.filename} {info_a.compress_size} {info_b.compress_size}")
        if kind == "ZIP":
            changed(zipfile.ZipFile(io.BytesIO(data_a)), zipfile.ZipFile(io.BytesIO(data_b)),
                    prefix + info_a.filename + "!", out)


def record_holds(path, problems):
    with zipfile.ZipFile(path) as wheel:
        names = wheel.namelist()
        record = next(n for n in names if n.endswith(".dist-info/RECORD"))
        for line in wheel.read(record).decode().splitlines():
            name, digest, size = line.rsplit(",", 2)
            if not digest:
                continue
            algorithm, value = digest.split("=", 1)
            data = wheel.read(name)
            actual = base64.urlsafe_b64encode(hashlib.new(algorithm, data).digest()).rstrip(b"=")
            if actual.decode() != value or int(size) != len(data):
                problems.append(f"{name}: RECORD's hash or size does not hold")


def main():
    command, paths, problems = sys.argv[1], sys.argv[2:], []
    if command == "record":
        record_holds(paths[0], problems)
    elif command == "changed":
        out = []
        changed(zipfile.ZipFile(paths[0]), zipfile.ZipFile(paths[1]), "", out)
        print("\n".join(out))
    else:
        a, b = zipfile.ZipFile(paths[0]), zipfile.ZipFile(paths[1])
        if command == "same":
            same_archives(a, b, "", problems)
        elif command == "bytes":
            if sorted(a.namelist()) != sorted(b.namelist()):
                problems.append("the entry names differ")
            else:
                problems += [f"{n}: changed" for n in a.namelist() if a.read(n) != b.read(n)]
        else:
            raise SystemExit("unknown command " + command)
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
