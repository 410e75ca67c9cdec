"""Archives for the deep mode's tests, and their check.

make FOLDER: plain.zip (a gzip entry, a deflated and a stored PNG, a ZIP
  archive, text, all inside packed at a low level) and signed.jar (the same entries beside a
  manifest with digests and a signature block).
check ORIGINAL NEW: the same entries (the order aside), each the same bytes
  or the same content by its kind (gzip: decompressed bytes and header; PNG:
  the chunks but IDAT, the same pixels by the test support's own decoder
  (the rows may be filtered anew); ZIP: the same entries
  and contents in the same order); a stored entry stays
  stored. Prints "changed NAME" for each entry of other bytes.
"""
import gzip
import os
import struct
import sys
import zipfile
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import pngdecode  # noqa: E402


def png(level):
    width, height = 96, 64
    rows = b"".join(b"\0" + bytes((x * (y + 3) // 7 + y) % 251 for x in range(width * 3))
                    for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"tEXt", b"Comment\0kept") +
            chunk(b"IDAT", zlib.compress(rows, level)) + chunk(b"IEND", b""))


TEXT = b"".join(b"line %d of the text, with words that come back\n" % (i % 97) for i in range(4000))


def inner_zip():
    import io
    data = io.BytesIO()
    with zipfile.ZipFile(data, "w", zipfile.ZIP_DEFLATED, compresslevel=1) as inner:
        inner.writestr("inner/text.txt", TEXT)
        inner.writestr("inner/more.txt", TEXT[::-1])
    return data.getvalue()


def stored_zip():
    import io
    data = io.BytesIO()
    with zipfile.ZipFile(data, "w", zipfile.ZIP_STORED) as inner:
        inner.writestr("inner/text.txt", TEXT)
    return data.getvalue()


def write_entries(archive):
    archive.writestr("data/log.txt.gz", gzip.compress(TEXT, 1, mtime=0))
    archive.writestr("img/a.png", png(1))
    stored = zipfile.ZipInfo("img/stored.png", (2020, 1, 1, 0, 0, 0))
    stored.compress_type = zipfile.ZIP_STORED
    archive.writestr(stored, png(1))
    archive.writestr("lib/inner.zip", inner_zip())
    archive.writestr("readme.txt", TEXT[:3000])


def make(folder):
    with zipfile.ZipFile(folder + "/plain.zip", "w", zipfile.ZIP_DEFLATED) as archive:
        write_entries(archive)
    # A stored archive of stored text: Deflate would shrink it a lot, the deep
    # mode cannot (its own stored entries stay stored).
    with zipfile.ZipFile(folder + "/stored-inner.zip", "w", zipfile.ZIP_DEFLATED) as archive:
        archive.writestr("readme.txt", TEXT[:3000])
        inner = zipfile.ZipInfo("lib/stored.zip", (2020, 1, 1, 0, 0, 0))
        inner.compress_type = zipfile.ZIP_STORED
        archive.writestr(inner, stored_zip())
    with zipfile.ZipFile(folder + "/signed.jar", "w", zipfile.ZIP_DEFLATED) as archive:
        archive.writestr("META-INF/MANIFEST.MF",
                         "Manifest-Version: 1.0\r\n\r\n"
                         "Name: data/log.txt.gz\r\nSHA-256-Digest: 47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU=\r\n\r\n"
                         "Name: img/a.png\r\nSHA-256-Digest: 47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU=\r\n\r\n")
        archive.writestr("META-INF/SIGNER.SF", "Signature-Version: 1.0\r\n\r\n")
        archive.writestr("META-INF/SIGNER.RSA", b"\x30\x82\x01\x00" + bytes(256))
        write_entries(archive)


def png_parts(data):
    chunks, image, at = [], b"", 8
    while at < len(data):
        length = struct.unpack(">I", data[at:at + 4])[0]
        kind = data[at + 4:at + 8]
        body = data[at + 8:at + 8 + length]
        if kind == b"IDAT":
            image += body
        else:
            chunks.append((kind, body))
        at += 12 + length
    return data[:8], chunks, pngdecode.frames(data)


def zip_contents(data):
    import io
    with zipfile.ZipFile(io.BytesIO(data)) as archive:
        return [(e.filename, archive.read(e)) for e in archive.infolist()]


def same_by_kind(name, old, new):
    if name.endswith(".zip"):
        return zip_contents(old) == zip_contents(new)
    if name.endswith(".gz"):
        return gzip.decompress(old) == gzip.decompress(new) and old[:10] == new[:10]
    if name.endswith(".png"):
        return png_parts(old) == png_parts(new)
    return False


def check(original, changed):
    with zipfile.ZipFile(original) as old, zipfile.ZipFile(changed) as new:
        if old.testzip() is not None or new.testzip() is not None:
            sys.exit("does not read back")
        old_entries = sorted(old.infolist(), key=lambda e: e.filename)
        new_entries = sorted(new.infolist(), key=lambda e: e.filename)
        if [e.filename for e in old_entries] != [e.filename for e in new_entries]:
            sys.exit("other entries")
        for before, after in zip(old_entries, new_entries):
            if before.compress_type == zipfile.ZIP_STORED and after.compress_type != zipfile.ZIP_STORED:
                sys.exit("stored entry not stored: " + before.filename)
            old_bytes, new_bytes = old.read(before), new.read(after)
            if old_bytes == new_bytes:
                continue
            if not same_by_kind(before.filename, old_bytes, new_bytes):
                sys.exit("other content: " + before.filename)
            print("changed " + before.filename)


if __name__ == "__main__":
    if sys.argv[1] == "make":
        make(sys.argv[2])
    else:
        check(sys.argv[2], sys.argv[3])
