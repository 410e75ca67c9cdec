#!/usr/bin/env bash
# Writes archives that hold archives into folder $1, as real tools make them,
# weakly compressed so that there is something to save:
#   zip-stored.zip    zip: inner.zip stored (-0) beside text at -1
#   zip-deflated.zip  zip: mixed.zip (one entry stored) deflated at -1 beside text
#   app.war           jar: WEB-INF/lib/app.jar (javac and jar) and web.xml
#   books.zip         zip: book.epub (mimetype first and stored) and a note
#   two-levels.zip    zip: mid.zip holding inner.zip, each beside text
#   damaged.zip       zip: bad.zip (one entry's data changed) beside text
#   apk.zip           zip: signed.apk (an APK Signing Block) beside text
#   encrypted.zip     zip: locked.zip (an entry encrypted by zip -P) beside text
#   libs.war          jar: WEB-INF/lib/lib.jar holding a gzip file and a PNG (both
#                     packed fast) and the same JAR signed by jarsigner
#   listed.war        jar: lib.jar as in libs.war, and SHA256SUMS beside it holding
#                     the digest of lib.jar's PNG
#   inner.zip, bad.zip, signed.apk, locked.zip: the inner archives alone
# and, by Python's zipfile, base.zip and its variants for the comparison:
#   level9.zip (the same content packed harder), renamed.zip, comment.zip,
#   changed.zip, reordered.zip, deflated.zip (a stored entry deflated),
#   time.zip, inner-repacked.zip (inner.zip's entries packed harder),
#   inner-changed.zip (an entry of inner.zip changed).
# Usage: make_nested_inputs.sh OUT_FOLDER
set -euo pipefail
out=$(realpath "$1")
here=$(dirname "$(realpath "$0")")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"
bash "$here/../formats/make_real_files.sh" "$work/real" >/dev/null
cd "$work"
licences=/usr/share/common-licenses
cp "$licences/GPL-3" gpl.txt
cp "$licences/Apache-2.0" apache.txt
cp "$licences/Artistic" artistic.txt

zip -q -X -1 inner.zip gpl.txt apache.txt
zip -q -X -0 zip-stored.zip inner.zip && zip -q -X -1 zip-stored.zip artistic.txt
zip -q -X -0 mixed.zip gpl.txt && zip -q -X -1 mixed.zip apache.txt
zip -q -X -1 zip-deflated.zip mixed.zip artistic.txt

mkdir -p war/WEB-INF/lib
cp real/app.jar war/WEB-INF/lib/app.jar
printf '<web-app xmlns="https://jakarta.ee/xml/ns/jakartaee" version="5.0"/>\n' >war/WEB-INF/web.xml
cp apache.txt war/NOTICE.txt
jar --create --file app.war -C war .

cp real/book.epub book.epub
zip -q -X -1 books.zip book.epub artistic.txt

zip -q -X -1 mid.zip inner.zip artistic.txt
zip -q -X -1 two-levels.zip mid.zip apache.txt

# An entry whose data no longer matches its CRC-32.
python3 - <<'PY'
import struct
data = bytearray(open("inner.zip", "rb").read())
name_length, extra_length = struct.unpack_from("<HH", data, 26)
data[30 + name_length + extra_length + 100] ^= 0x55
open("bad.zip", "wb").write(bytes(data))
PY
zip -q -X -1 damaged.zip bad.zip artistic.txt

cp real/signed.apk signed.apk
zip -q -X -1 apk.zip signed.apk artistic.txt

zip -q -X -1 -P secret locked.zip gpl.txt
zip -q -X -1 encrypted.zip locked.zip artistic.txt

mkdir -p res/img
gzip -1 -c gpl.txt >res/data.gz
python3 - <<'PY'
import struct, zlib
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
rows = b"".join(b"\0" + bytes((x * 3 + y) % 256 for x in range(96) for _ in range(3)) for y in range(96))
png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 96, 96, 8, 2, 0, 0, 0))
png += chunk(b"tEXt", b"Comment\0kept as it is") + chunk(b"IDAT", zlib.compress(rows, 1))
open("res/img/image.png", "wb").write(png + chunk(b"IEND", b""))
PY
jar --create --file lib.jar -C res .
cp lib.jar signed.jar
keytool -genkeypair -keystore keys.p12 -storetype PKCS12 -storepass secret1 -keypass secret1 \
    -alias tarvex -dname CN=tarvex -keyalg RSA -keysize 2048 -validity 3650 >/dev/null 2>&1
jarsigner -keystore keys.p12 -storepass secret1 signed.jar tarvex >/dev/null
mkdir -p war2/WEB-INF/lib
cp lib.jar signed.jar war2/WEB-INF/lib/
jar --create --file libs.war -C war2 .
# A list in the outer archive names an entry of the archive inside.
mkdir -p war3/WEB-INF/lib
cp lib.jar war3/WEB-INF/lib/
(cd res && sha256sum img/image.png) >war3/SHA256SUMS
jar --create --file listed.war -C war3 .

cp libs.war listed.war inner.zip zip-stored.zip zip-deflated.zip app.war books.zip two-levels.zip bad.zip \
    damaged.zip signed.apk apk.zip locked.zip encrypted.zip "$out/"

cd "$out"
python3 - <<'PY'
import io, zipfile

def text(name):
    return open("/usr/share/common-licenses/" + name, "rb").read()

def archive(entries, comment=b"hello", order=None):
    """entries: (name, data, method, level, date_time)."""
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w") as made:
        for name, data, method, level, when in (order or entries):
            info = zipfile.ZipInfo(name, when)
            info.compress_type = method
            info.external_attr = 0o644 << 16
            made.writestr(info, data, compresslevel=level)
        made.comment = comment
    return buffer.getvalue()

D, S = zipfile.ZIP_DEFLATED, zipfile.ZIP_STORED
T = (2021, 5, 6, 7, 8, 10)

def inner(level, gpl=text("GPL-3")):
    return archive([("gpl.txt", gpl, D, level, T), ("apache.txt", text("Apache-2.0"), D, level, T)], b"")

def base(level=1, inner_zip=None, names=("a.txt", "s.txt", "inner.zip"), comment=b"hello",
         stored=S, when=T, swap=False, artistic=text("Artistic")):
    entries = [(names[0], artistic, D, level, when),
               (names[1], b"stored text " * 50, stored, None, T),
               (names[2], inner_zip or inner(1), D, level, T)]
    return archive(entries, comment, entries[::-1] if swap else None)

made = {
    "base.zip": base(),
    "level9.zip": base(level=9),
    "renamed.zip": base(names=("b.txt", "s.txt", "inner.zip")),
    "comment.zip": base(comment=b"hellp"),
    "changed.zip": base(artistic=text("Artistic").replace(b"Package", b"Packagf", 1)),
    "reordered.zip": base(swap=True),
    "deflated.zip": base(stored=D),
    "time.zip": base(when=(2021, 5, 6, 7, 8, 12)),
    "inner-repacked.zip": base(inner_zip=inner(9)),
    "inner-changed.zip": base(inner_zip=inner(1, text("GPL-3").replace(b"GNU", b"GNV", 1))),
}
for name, data in made.items():
    open(name, "wb").write(data)
PY
