"""Generated hostile archives for the trials: each function writes one file."""
import struct
import zipfile
import zlib


def bomb(path, size=1 << 30):
    """One entry of `size` zero bytes, deflated (about 1 MB for 1 GB)."""
    compressor = zlib.compressobj(9, zlib.DEFLATED, -15)
    chunk = bytes(1 << 20)
    crc = 0
    parts = []
    for _ in range(size // len(chunk)):
        crc = zlib.crc32(chunk, crc)
        parts.append(compressor.compress(chunk))
    parts.append(compressor.flush())
    data = b"".join(parts)
    name = b"zeros.bin"
    local = struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0, 8, 0, 0x21, crc, len(data), size,
                        len(name), 0) + name
    central = struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, 0, 8, 0, 0x21, crc, len(data),
                          size, len(name), 0, 0, 0, 0, 0, 0) + name
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 1, 1, len(central), len(local) + len(data), 0)
    with open(path, "wb") as f:
        f.write(local + data + central + end)


def overlapping(path):
    """Two central records that point at the same local header and data."""
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("a.txt", b"overlap " * 1000)
    raw = open(path, "rb").read()
    cd = raw.index(b"PK\x01\x02")
    eocd = raw.index(b"PK\x05\x06")
    record = raw[cd:eocd]
    second = record.replace(b"a.txt", b"b.txt")
    end = bytearray(raw[eocd:])
    struct.pack_into("<HHI", end, 8, 2, 2, len(record) * 2)
    with open(path, "wb") as f:
        f.write(raw[:cd] + record + second + bytes(end))


def many_entries(path, count=100000):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_STORED) as z:
        for i in range(count):
            z.writestr(f"d{i % 100}/f{i}", b"x")


def named(path, names, payload=b"payload\n"):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name in names:
            info = zipfile.ZipInfo(name)
            info.compress_type = zipfile.ZIP_DEFLATED
            z.writestr(info, payload * 20)


def symlink(path):
    with zipfile.ZipFile(path, "w") as z:
        info = zipfile.ZipInfo("link")
        info.create_system = 3
        info.external_attr = (0o120777 << 16)
        z.writestr(info, "/etc/passwd")
        z.writestr("link/evil.txt", b"through the link")


def encrypted(path):
    """An entry that claims encryption (flag bit 0) in both headers."""
    with zipfile.ZipFile(path, "w", zipfile.ZIP_STORED) as z:
        z.writestr("secret.txt", b"not really secret")
    raw = bytearray(open(path, "rb").read())
    for signature, offset in ((b"PK\x03\x04", 6), (b"PK\x01\x02", 8)):
        at = raw.index(signature)
        struct.pack_into("<H", raw, at + offset, 1)
    open(path, "wb").write(bytes(raw))


def truncated(source, path_pattern):
    raw = open(source, "rb").read()
    paths = []
    for i in range(1, 16):
        path = path_pattern.format(i)
        open(path, "wb").write(raw[: len(raw) * i // 16])
        paths.append(path)
    return paths


def end_record_in_comment(path):
    """A second central directory and end record inside the archive comment:
    a reader that takes the last end record sees b.txt, one that takes the
    record whose comment reaches the end of the file sees a.txt."""
    import io
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w") as z:
        z.writestr("a.txt", b"the real content\n" * 50)
    raw = buffer.getvalue()
    eocd = raw.rindex(b"PK\x05\x06")
    cd = struct.unpack_from("<I", raw, eocd + 16)[0]
    copy = raw[cd:eocd].replace(b"a.txt", b"b.txt")
    copy_offset = eocd + 22
    inner = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 1, 1, len(copy), copy_offset, 0)
    comment = copy + inner
    outer = bytearray(raw[eocd:eocd + 22])
    struct.pack_into("<H", outer, 20, len(comment))
    with open(path, "wb") as f:
        f.write(raw[:eocd] + bytes(outer) + comment)


def make_all(folder, reference):
    """Writes every generated case into `folder`; gives their names."""
    cases = {
        "gen-bomb-1gb.zip": bomb,
        "gen-overlapping.zip": overlapping,
        "gen-100000-entries.zip": many_entries,
        "gen-dotdot.zip": lambda p: named(p, ["../evil.txt", "a/../../evil2.txt"]),
        "gen-absolute.zip": lambda p: named(p, ["/tmp/tarvex-evil.txt", "C:/evil.txt"]),
        "gen-control-names.zip": lambda p: named(p, ["line\nfeed.txt", "bell\x07.txt", "ok.txt"]),
        "gen-symlink.zip": symlink,
        "gen-case-duplicates.zip": lambda p: named(p, ["README.txt", "readme.TXT"]),
        "gen-encrypted.zip": encrypted,
        "gen-end-record-in-comment.zip": end_record_in_comment,
    }
    for name, make in cases.items():
        make(f"{folder}/{name}")
    names = list(cases)
    names += [p.rsplit("/", 1)[1] for p in truncated(reference, folder + "/gen-truncated-{:02d}.zip")]
    return names
