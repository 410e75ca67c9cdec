#!/usr/bin/env bash
# Builds one file of each ZIP-based format with the format's own tools and
# rules, weakly compressed so that Tarvex has something to save:
#   book.epub    zip: mimetype first and stored (-X0), then the rest
#   text.odt     zip: mimetype first and stored, then the rest
#   sheet.xlsx   Python's zipfile
#   app.jar      javac and jar, runnable (java -jar), with a stored nested JAR
#   signed.jar   app.jar signed by jarsigner with a key keytool made here
#   demo-1.0-py3-none-any.whl   Python's zipfile with a RECORD of digests
#   addon.xpi    zip, a WebExtension
#   signed.apk   an Android-like archive with an APK Signing Block put in
#   aligned.apk  the same archive unsigned, aligned by zipalign
# Usage: make_real_files.sh OUT_FOLDER
set -euo pipefail
out=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"

text() { # a few KB of prose that compresses well
    for i in $(seq 1 "${2:-60}"); do
        echo "$1 line $i: the quick brown fox jumps over the lazy dog, again and again."
    done
}

# --- EPUB 3 ---------------------------------------------------------------
e="$work/epub"
mkdir -p "$e/META-INF" "$e/OEBPS"
printf 'application/epub+zip' > "$e/mimetype"
cat > "$e/META-INF/container.xml" <<'X'
<?xml version="1.0" encoding="UTF-8"?>
<container version="1.0" xmlns="urn:oasis:names:tc:opendocument:xmlns:container">
  <rootfiles>
    <rootfile full-path="OEBPS/content.opf" media-type="application/oebps-package+xml"/>
  </rootfiles>
</container>
X
cat > "$e/OEBPS/content.opf" <<'X'
<?xml version="1.0" encoding="UTF-8"?>
<package xmlns="http://www.idpf.org/2007/opf" version="3.0" unique-identifier="id">
  <metadata xmlns:dc="http://purl.org/dc/elements/1.1/">
    <dc:identifier id="id">urn:uuid:4f1c3c1e-6b0a-4b7e-9a57-1d2b0c9e5a11</dc:identifier>
    <dc:title>Tarvex test book</dc:title>
    <dc:language>en</dc:language>
    <meta property="dcterms:modified">2024-01-01T00:00:00Z</meta>
  </metadata>
  <manifest>
    <item id="nav" href="nav.xhtml" media-type="application/xhtml+xml" properties="nav"/>
    <item id="c1" href="chapter1.xhtml" media-type="application/xhtml+xml"/>
    <item id="c2" href="chapter2.xhtml" media-type="application/xhtml+xml"/>
  </manifest>
  <spine>
    <itemref idref="c1"/>
    <itemref idref="c2"/>
  </spine>
</package>
X
cat > "$e/OEBPS/nav.xhtml" <<'X'
<?xml version="1.0" encoding="UTF-8"?>
<html xmlns="http://www.w3.org/1999/xhtml" xmlns:epub="http://www.idpf.org/2007/ops">
<head><title>Contents</title></head>
<body><nav epub:type="toc"><ol>
<li><a href="chapter1.xhtml">One</a></li>
<li><a href="chapter2.xhtml">Two</a></li>
</ol></nav></body>
</html>
X
for n in 1 2; do
    {
        echo '<?xml version="1.0" encoding="UTF-8"?>'
        echo '<html xmlns="http://www.w3.org/1999/xhtml"><head><title>Chapter '$n'</title></head><body>'
        text "<p>Chapter $n" 80 | sed 's|$|</p>|'
        echo '</body></html>'
    } > "$e/OEBPS/chapter$n.xhtml"
done
(cd "$e" && zip -q -X -0 "$out/book.epub" mimetype &&
    zip -q -X -1 -r "$out/book.epub" META-INF OEBPS)

# --- OpenDocument text ----------------------------------------------------
o="$work/odt"
mkdir -p "$o/META-INF"
printf 'application/vnd.oasis.opendocument.text' > "$o/mimetype"
cat > "$o/META-INF/manifest.xml" <<'X'
<?xml version="1.0" encoding="UTF-8"?>
<manifest:manifest xmlns:manifest="urn:oasis:names:tc:opendocument:xmlns:manifest:1.0" manifest:version="1.2">
 <manifest:file-entry manifest:full-path="/" manifest:media-type="application/vnd.oasis.opendocument.text"/>
 <manifest:file-entry manifest:full-path="content.xml" manifest:media-type="text/xml"/>
 <manifest:file-entry manifest:full-path="styles.xml" manifest:media-type="text/xml"/>
</manifest:manifest>
X
{
    echo '<?xml version="1.0" encoding="UTF-8"?>'
    echo '<office:document-content xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" office:version="1.2"><office:body><office:text>'
    text "<text:p>Paragraph" 120 | sed 's|$|</text:p>|'
    echo '</office:text></office:body></office:document-content>'
} > "$o/content.xml"
echo '<?xml version="1.0" encoding="UTF-8"?><office:document-styles xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" office:version="1.2"/>' > "$o/styles.xml"
(cd "$o" && zip -q -X -0 "$out/text.odt" mimetype &&
    zip -q -X -1 "$out/text.odt" content.xml styles.xml META-INF/manifest.xml)

# --- Office Open XML spreadsheet, by Python's zipfile ---------------------
python3 - "$out/sheet.xlsx" <<'X'
import sys, zipfile
rows = "".join('<row r="%d"><c r="A%d" t="inlineStr"><is><t>row %d of the sheet</t></is></c></row>'
               % (i, i, i) for i in range(1, 300))
parts = {
 "[Content_Types].xml": '<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/><Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/></Types>',
 "_rels/.rels": '<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/></Relationships>',
 "xl/workbook.xml": '<?xml version="1.0" encoding="UTF-8"?><workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets><sheet name="One" sheetId="1" r:id="rId1"/></sheets></workbook>',
 "xl/_rels/workbook.xml.rels": '<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/></Relationships>',
 "xl/worksheets/sheet1.xml": '<?xml version="1.0" encoding="UTF-8"?><worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>' + rows + '</sheetData></worksheet>',
}
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED, compresslevel=1) as z:
    for name, data in parts.items():
        z.writestr(name, data)
X

# --- Java: a runnable JAR with a stored nested JAR, and a signed copy -----
j="$work/jar"
mkdir -p "$j/src/demo" "$j/classes/demo/text" "$j/nested" "$j/stored/demo"
cat > "$j/src/demo/Hello.java" <<'X'
package demo;
public class Hello {
    public static void main(String[] args) throws Exception {
        try (var in = Hello.class.getResourceAsStream("/demo/text/notes.txt")) {
            System.out.println("hello " + in.readAllBytes().length);
        }
    }
}
X
javac -d "$j/classes" "$j/src/demo/Hello.java"
text "notes" 200 > "$j/classes/demo/text/notes.txt"
text "nested" 40 > "$j/nested/inner.txt"
jar --create --file "$j/stored/demo/lib.jar" -C "$j/nested" .
jar --create --file "$out/app.jar" --main-class demo.Hello -C "$j/classes" .
# A nested archive, stored as Spring Boot's loader needs it.
(cd "$j/stored" && zip -q -0 "$out/app.jar" demo/lib.jar)
cp "$out/app.jar" "$out/signed.jar"
keytool -genkeypair -keystore "$work/keys.p12" -storetype PKCS12 -storepass secret123 \
    -alias tarvex -keyalg RSA -keysize 2048 -dname "CN=Tarvex Test" -validity 3650 >/dev/null 2>&1
jarsigner -keystore "$work/keys.p12" -storepass secret123 "$out/signed.jar" tarvex >/dev/null 2>&1

# --- Python wheel, by Python's zipfile ------------------------------------
python3 - "$out/demo-1.0-py3-none-any.whl" <<'X'
import base64, hashlib, sys, zipfile
lines = "".join("# line %d: the quick brown fox jumps over the lazy dog\n" % i for i in range(300))
files = {
    "demo/__init__.py": "GREETING = 'hello from the wheel'\n" + lines,
    "demo-1.0.dist-info/METADATA": "Metadata-Version: 2.1\nName: demo\nVersion: 1.0\n",
    "demo-1.0.dist-info/WHEEL": "Wheel-Version: 1.0\nGenerator: tarvex-test\nRoot-Is-Purelib: true\nTag: py3-none-any\n",
}
record = ""
for name, data in files.items():
    digest = base64.urlsafe_b64encode(hashlib.sha256(data.encode()).digest()).rstrip(b"=").decode()
    record += "%s,sha256=%s,%d\n" % (name, digest, len(data.encode()))
record += "demo-1.0.dist-info/RECORD,,\n"
files["demo-1.0.dist-info/RECORD"] = record
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED, compresslevel=1) as z:
    for name, data in files.items():
        z.writestr(name, data)
X

# --- Firefox add-on -------------------------------------------------------
x="$work/xpi"
mkdir -p "$x/icons"
echo '{"manifest_version": 2, "name": "Tarvex test", "version": "1.0", "background": {"scripts": ["background.js"]}}' > "$x/manifest.json"
text "// background" 150 > "$x/background.js"
(cd "$x" && zip -q -X -1 -r "$out/addon.xpi" manifest.json background.js)

# --- Android-like archives: signed (APK Signing Block) and zipaligned ------
a="$work/apk"
mkdir -p "$a/res"
text "<manifest" 20 > "$a/AndroidManifest.xml"
head -c 3000 /dev/urandom > "$a/classes.dex"
text "resources" 40 > "$a/resources.arsc"
text "layout" 40 > "$a/res/layout.xml"
(cd "$a" && zip -q -X -1 "$work/plain.apk" AndroidManifest.xml classes.dex res/layout.xml &&
    zip -q -X -0 "$work/plain.apk" resources.arsc)
zipalign -f 4 "$work/plain.apk" "$out/aligned.apk"
python3 - "$work/plain.apk" "$out/signed.apk" <<'X'
import struct, sys
data = open(sys.argv[1], "rb").read()
end = data.rfind(b"PK\x05\x06")
cd_size, cd_offset = struct.unpack_from("<II", data, end + 12)
# An APK Signing Block: size, one ID-value pair, size again, magic.
pair = struct.pack("<QI", 4 + 32, 0x7109871A) + bytes(32)
size = len(pair) + 8 + 16
block = struct.pack("<Q", size) + pair + struct.pack("<Q", size) + b"APK Sig Block 42"
eocd = bytearray(data[end:])
struct.pack_into("<I", eocd, 16, cd_offset + len(block))
open(sys.argv[2], "wb").write(data[:cd_offset] + block + data[cd_offset:end] + bytes(eocd))
X
