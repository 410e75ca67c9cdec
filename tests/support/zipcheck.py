#!/usr/bin/env python3
"""Independent checks of archives with Python's zipfile.

  zipcheck.py same A B      names, CRCs and bytes of every file are equal
  zipcheck.py test A        every entry reads back
  zipcheck.py make OUT KIND builds a test archive (see KINDS, UNLISTED and make())
  zipcheck.py headers A B [keep-extra]
                            "same A B", and every local and central header field of the new
                            archive B equals the original A's but for what a
                            re-pack may change (method, compression bits,
                            compressed size, version needed, ZIP64 records,
                            the data descriptor); the bytes before the first
                            entry and the archive comment are the same
"""
import struct
import sys
import zipfile
import zlib

ZIP64_ID = 0x0001
# What stays when extra fields and entry comments are dropped: the Unicode
# Path field; the Unicode Comment field goes with the comment it stands for.
NAME_EXTRAS = (0x7075,)

KINDS = {
    "deflated": dict(compression=zipfile.ZIP_DEFLATED),
    "stored": dict(compression=zipfile.ZIP_STORED),
    "zip64": dict(compression=zipfile.ZIP_DEFLATED, force_zip64=True),
}


def files(path):
    with zipfile.ZipFile(path) as archive:
        return {i.filename: (i.CRC, archive.read(i)) for i in archive.infolist()}


def make_dos(out, unicode_path):
    """A DOS-made archive: CP437 names, DOS attributes (hidden, system,
    archive), a DOS time inside a spring-forward gap and an invalid date;
    with `unicode_path` each non-ASCII name also carries 0x7075."""
    names = {b"caf#.txt": b"caf\x82.txt", b"DIR#/R#SUM#.TXT": b"DIR\x8e/R\x90SUM\x90.TXT"}
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED, compresslevel=1) as archive:
        for index, (placeholder, raw) in enumerate(names.items()):
            info = zipfile.ZipInfo(placeholder.decode(), date_time=(2021, 3, 28, 2, 30, 0))
            info.create_system = 0
            info.create_version = 20
            info.external_attr = 0x27 if index == 0 else 0x21
            info.compress_type = zipfile.ZIP_DEFLATED
            if unicode_path:
                text = raw.decode("cp437").encode("utf-8")
                info.extra = struct.pack("<HHBI", 0x7075, 5 + len(text), 1,
                                         zlib.crc32(raw)) + text
            archive.writestr(info, "".join("line %d\r\n" % (i * i % 997) for i in range(900)).encode())
        bad = zipfile.ZipInfo("old.txt", date_time=(1980, 1, 1, 0, 0, 0))
        bad.create_system = 0
        archive.writestr(bad, b"x" * 300, zipfile.ZIP_DEFLATED)
    data = open(out, "rb").read()
    for placeholder, raw in names.items():
        data = data.replace(placeholder, raw)
    # 1980-00-00: a date no DOS clock shows, kept as it is stored.
    data = data.replace(struct.pack("<HHH", 8, 0, 0x21), struct.pack("<HHH", 8, 0, 0))
    open(out, "wb").write(data)


UNLISTED = ("gap", "gap-after-last", "gap-before-end", "hidden", "hidden-first")
# Local headers that tell a reader of them another story than the central
# directory does.
DISAGREEING = ("hidden-in-stored", "local-crc", "local-method", "local-encrypted", "local-utf8",
               "central-utf8", "local-time", "local-date", "local-descriptor-flag")
# What the local header of each says otherwise than the central record:
# (general purpose flags, time, date) against the central (0, 0, 0x21).
LOCAL_FIELDS = {"local-encrypted": (0x0001, 0, 0x21), "local-utf8": (0x0800, 0, 0x21),
                "local-time": (0, 0x6000, 0x21), "local-date": (0, 0, 0x22),
                "local-descriptor-flag": (0x0008, 0, 0x21)}


def make_disagreeing(out, kind):
    """One entry whose local header differs from its central record: stored,
    its local size ends the data early, and a whole local entry follows that
    the central size covers (Java's ZipInputStream sees two entries, unzip
    one); stored, its local CRC-32 or method differs; deflated, its local
    flags (encryption, UTF-8 name, data descriptor), time or date differ
    (central-utf8: the central record has the UTF-8 bit, the local header
    not)."""
    data = b"visible content " * 500
    hidden_data = b"hidden entry " * 50
    crc = zlib.crc32(data)

    def local(name, method, crc, size, length, flags=0, time=0, date=0x21):
        return struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, flags, method, time, date, crc, size,
                           length, len(name), 0) + name

    hidden = local(b"hidden.txt", 0, zlib.crc32(hidden_data), len(hidden_data),
                   len(hidden_data)) + hidden_data
    if kind == "hidden-in-stored":
        body = local(b"a.txt", 0, crc, len(data), len(data)) + data + hidden
        method = 0
        stored = listed = data + hidden
    elif kind in ("local-crc", "local-method"):
        body = local(b"a.txt", 8 if kind == "local-method" else 0,
                     crc ^ (kind == "local-crc"), len(data), len(data)) + data
        method, stored, listed = 0, data, data
    else:
        # Deflated quickly: a re-pack (the deep mode's too) would shrink it.
        listed = "".join("line %d of %d\n" % (i * i % 997, i % 13) for i in range(3000)).encode()
        packer = zlib.compressobj(1, zlib.DEFLATED, -15)
        stored = packer.compress(listed) + packer.flush()
        flags, time, date = LOCAL_FIELDS.get(kind, (0, 0, 0x21))
        body = local(b"a.txt", 8, zlib.crc32(listed), len(stored), len(listed), flags, time,
                     date) + stored
        method = 8
    listed_crc = zlib.crc32(listed)
    central_flags = 0x0800 if kind == "central-utf8" else 0
    central = struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, central_flags, method, 0, 0x21,
                          listed_crc, len(stored), len(listed), 5, 0, 0, 0, 0, 0, 0) + b"a.txt"
    if kind == "hidden-in-stored":  # the local header carries the listed CRC-32 too
        body = body[:14] + struct.pack("<I", listed_crc) + body[18:]
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 1, 1, len(central), len(body), 0)
    open(out, "wb").write(body + central + end)


def make_unlisted(out, kind):
    """Bytes that the central directory does not account for: a gap between
    two entries, after the last one or before the end record, or an entry
    left out of the central directory (a reader walking the local headers,
    as Java's ZipInputStream does, still sees it)."""
    hidden = ("hidden.txt", b"seen only by readers of the local headers\n" * 3)
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as archive:
        if kind == "hidden-first":
            archive.writestr(*hidden)
        archive.writestr("a.txt", b"hello hello hello hello\n" * 50)
        if kind == "gap":
            archive.fp.write(b"\0bytes between the entries\0")
            archive.start_dir = archive.fp.tell()
        if kind == "hidden":
            archive.writestr(*hidden)
        archive.writestr("b.txt", b"world world world world\n" * 50)
        if kind == "gap-after-last":
            archive.fp.write(b"\0bytes after the last entry\0")
            archive.start_dir = archive.fp.tell()
        archive.filelist = [i for i in archive.filelist if i.filename != hidden[0]]
        archive.NameToInfo.pop(hidden[0], None)
    if kind == "gap-before-end":
        data = open(out, "rb").read()
        end = data.rfind(b"PK\x05\x06")
        open(out, "wb").write(data[:end] + b"\0bytes before the end record\0" + data[end:])


def make_unicode_comment(out):
    """Entries with CP437 comments, each with a Unicode Comment field (0x6375)
    that gives the comment in UTF-8."""
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED, compresslevel=1) as archive:
        for index, comment in enumerate(["caf\u00e9", "\u00c4rger", "plain"]):
            info = zipfile.ZipInfo("file%d.txt" % index, date_time=(2020, 5, 6, 7, 8, 10))
            info.compress_type = zipfile.ZIP_DEFLATED
            raw = comment.encode("cp437")
            text = comment.encode("utf-8")
            info.comment = raw
            info.extra = struct.pack("<HHBI", 0x6375, 5 + len(text), 1, zlib.crc32(raw)) + text
            archive.writestr(info, "".join("line %d of %d\n" % (i * i % 997, index)
                                           for i in range(600)).encode())


def make(out, kind):
    if kind in ("dos", "dos-unicode"):
        make_dos(out, kind == "dos-unicode")
        return
    if kind == "unicode-comment":
        make_unicode_comment(out)
        return
    payload = [("a.txt", b"hello hello hello hello\n" * 50), ("dir/b.bin", bytes(range(256)) * 8),
               ("dir/sub/", b""), ("tiny", b"ab"), ("empty", b"")]
    if kind in ("descriptor", "descriptor-zip64"):
        # Written to an unseekable stream: every entry gets a data descriptor
        # (with 64-bit sizes for ZIP64).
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
                    if name.endswith("/") or kind == "descriptor":
                        archive.writestr(name, data)
                        continue
                    with archive.open(name, "w", force_zip64=True) as f:
                        f.write(data)
        return
    if kind in DISAGREEING or kind == "deflated-fast":  # the last: the same, agreeing
        make_disagreeing(out, kind)
        return
    if kind in UNLISTED:
        make_unlisted(out, kind)
        return
    options = KINDS[kind]
    with zipfile.ZipFile(out, "w", options["compression"]) as archive:
        for name, data in payload:
            if name.endswith("/"):
                archive.writestr(zipfile.ZipInfo(name), b"")
                continue
            with archive.open(name, "w", force_zip64=options.get("force_zip64", False)) as f:
                f.write(data)


def extra_records(block):
    records, at = [], 0
    while len(block) - at >= 4:
        ident, length = struct.unpack_from("<HH", block, at)
        if at + 4 + length > len(block):
            break
        records.append((ident, block[at + 4:at + 4 + length]))
        at += 4 + length
    return records


def raw_headers(path):
    """Every central and local header of the archive, read without zipfile."""
    data = open(path, "rb").read()
    end = data.rfind(b"PK\x05\x06")
    (_, _, _, _, count, cd_size, cd_offset, comment_length) = struct.unpack_from(
        "<IHHHHIIH", data, end)
    comment = data[end + 22:end + 22 + comment_length]
    cd_end = end
    if end >= 20 and data[end - 20:end - 16] == b"PK\x06\x07":
        record = struct.unpack_from("<Q", data, end - 12)[0]
        (count, _, cd_size, cd_offset) = struct.unpack_from("<QQQQ", data, record + 24)
        cd_end = record
    shift = cd_end - cd_size - cd_offset
    entries, at = [], cd_end - cd_size
    for _ in range(count):
        fields = struct.unpack_from("<IHHHHHHIIIHHHHHII", data, at)
        (sig, made, needed, flags, method, time, date, crc, csize, usize, nlen, xlen, clen,
         disk, iattr, eattr, offset) = fields
        assert sig == 0x02014B50, path
        name = data[at + 46:at + 46 + nlen]
        extra = data[at + 46 + nlen:at + 46 + nlen + xlen]
        ecomment = data[at + 46 + nlen + xlen:at + 46 + nlen + xlen + clen]
        at += 46 + nlen + xlen + clen
        z64 = dict(extra_records(extra)).get(ZIP64_ID, b"")
        values = list(struct.unpack_from("<%dQ" % (len(z64) // 8), z64))
        if usize == 0xFFFFFFFF:
            usize = values.pop(0)
        if csize == 0xFFFFFFFF:
            csize = values.pop(0)
        if offset == 0xFFFFFFFF:
            offset = values.pop(0)
        offset += shift
        (lsig, lneeded, lflags, lmethod, ltime, ldate, lcrc, lcsize, lusize, lnlen,
         lxlen) = struct.unpack_from("<IHHHHHIIIHH", data, offset)
        assert lsig == 0x04034B50, path
        local = dict(needed=lneeded, flags=lflags, method=lmethod, time=ltime, date=ldate,
                     crc=lcrc, csize=lcsize, usize=lusize,
                     name=data[offset + 30:offset + 30 + lnlen],
                     extra=data[offset + 30 + lnlen:offset + 30 + lnlen + lxlen])
        entries.append(dict(made=made, needed=needed, flags=flags, method=method, time=time,
                            date=date, crc=crc, csize=csize, usize=usize, disk=disk, iattr=iattr,
                            eattr=eattr, name=name, extra=extra, comment=ecomment, offset=offset,
                            local=local))
    prefix = data[:min([e["offset"] for e in entries] + [cd_end - cd_size])]
    return entries, comment, prefix


def kept_extras(block, keep_all):
    return [(i, v) for i, v in extra_records(block)
            if i != ZIP64_ID and (keep_all or i in NAME_EXTRAS)]


def compare_headers(original, new, keep_all):
    problems = [] if files(original) == files(new) else ["names, CRCs or bytes of the files"]
    old_entries, old_comment, old_prefix = raw_headers(original)
    new_entries, new_comment, new_prefix = raw_headers(new)
    if old_comment != new_comment:
        problems.append("archive comment")
    if old_prefix != new_prefix:
        problems.append("bytes before the first entry")
    by_name = {e["name"]: e for e in new_entries}
    if len(by_name) != len(old_entries):
        problems.append("entry count %d -> %d" % (len(old_entries), len(new_entries)))
    for old in old_entries:
        new_entry = by_name.get(old["name"])
        if new_entry is None:
            problems.append("missing %r" % old["name"])
            continue
        label = old["name"].decode("latin-1")
        for field in ("made", "time", "date", "crc", "usize", "disk", "iattr", "eattr"):
            if old[field] != new_entry[field]:
                problems.append("%s: central %s %r -> %r" % (label, field, old[field], new_entry[field]))
        if old["flags"] & ~0xE != new_entry["flags"] & ~0xE:
            problems.append("%s: central flags" % label)
        if kept_extras(new_entry["extra"], True) != kept_extras(old["extra"], keep_all):
            problems.append("%s: central extra %r -> %r" % (label, old["extra"], new_entry["extra"]))
        if new_entry["comment"] != (old["comment"] if keep_all else b""):
            problems.append("%s: entry comment" % label)
        ol, nl = old["local"], new_entry["local"]
        for field in ("time", "date", "name"):
            if ol[field] != nl[field]:
                problems.append("%s: local %s %r -> %r" % (label, field, ol[field], nl[field]))
        if ol["flags"] & ~0xE != nl["flags"] & ~0xE:
            problems.append("%s: local flags" % label)
        if nl["flags"] & 0x8:
            problems.append("%s: data descriptor written" % label)
        sizes = dict(extra_records(nl["extra"])).get(ZIP64_ID)
        usize = struct.unpack_from("<Q", sizes)[0] if sizes else nl["usize"]
        if (nl["crc"], usize, nl["method"], nl["flags"]) != (
                old["crc"], old["usize"], new_entry["method"], new_entry["flags"]):
            problems.append("%s: local CRC, size, method or flags" % label)
        if kept_extras(nl["extra"], True) != kept_extras(ol["extra"], keep_all):
            problems.append("%s: local extra %r -> %r" % (label, ol["extra"], nl["extra"]))
    return problems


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
    if command == "headers":
        problems = compare_headers(sys.argv[2], sys.argv[3], "keep-extra" in sys.argv[4:])
        for problem in problems:
            print(problem)
        return 1 if problems else 0
    if command == "make":
        make(sys.argv[2], sys.argv[3])
        return 0
    return 2


sys.exit(main())
