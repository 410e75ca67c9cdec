#!/usr/bin/env bash
# Builds archives that hold compressed content of their own, each with the
# tools that make such files, weakly compressed so that there is something
# to gain inside the entries:
#   app.war           jar: a web archive with a jar (javac, jar) and a PNG
#   stored-inner.zip  zip: a zip stored inside a zip (as loaders want them)
#   deflated-inner.zip  Python's zipfile: the same zip deflated inside a zip
#   book.epub         zip: an EPUB 3 with a PNG cover and a JPEG photo
#   books.zip         zip: that EPUB inside a zip
#   media.zip         zip: PNG (convert), JPEG (cjpeg, one with a comment by
#                     wrjpgcom, one progressive) and gzip -1 entries
#   signed.jar        a runnable jar with a PNG, a .gz and a nested jar,
#                     signed by jarsigner with a key keytool made here
#   demo-1.0-py3-none-any.whl   Python's zipfile: PNG, .gz and zip data
#                     files, each with its sha256 in RECORD
#   signed.odt        zip: an OpenDocument text with pictures and
#                     META-INF/documentsignatures.xml
# Usage: make_deep_inputs.sh OUT_FOLDER
set -euo pipefail
out=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"
cd "$work"

text() { # a few KB of prose that compresses well
    for i in $(seq 1 "${2:-60}"); do
        echo "$1 line $i: the quick brown fox jumps over the lazy dog, again and again."
    done
}

# --- Pictures: PNG with zlib level 1 and no filter, baseline JPEG with
# the standard Huffman tables (cjpeg's default), a commented one and a
# progressive one.
convert -seed 3 -size 120x90 plasma:white-navy -blur 0x3 -depth 8 -quality 10 png:logo.png
convert -size 96x96 pattern:checkerboard -quality 10 png:icon.png
convert -seed 7 -size 200x150 plasma:orange-teal ppm:photo.ppm
cjpeg -quality 85 photo.ppm > photo.jpg
wrjpgcom -comment "Tarvex test photo, kept as it is" photo.jpg > commented.jpg
cjpeg -quality 80 -progressive photo.ppm > progressive.jpg
text "gzip" 300 > notes.txt
gzip -1 -n -c notes.txt > notes.txt.gz

# --- Java: a library jar and a war holding it ------------------------------
mkdir -p java/src/demo java/classes/demo/text war/WEB-INF/lib war/images
cat > java/src/demo/Hello.java <<'X'
package demo;
public class Hello {
    public static void main(String[] args) throws Exception {
        try (var in = Hello.class.getResourceAsStream("/demo/text/notes.txt")) {
            System.out.println("hello " + in.readAllBytes().length);
        }
    }
}
X
javac -d java/classes java/src/demo/Hello.java
text "notes" 200 > java/classes/demo/text/notes.txt
cp icon.png java/classes/demo/text/
jar --create --file lib.jar --main-class demo.Hello -C java/classes .
cp lib.jar war/WEB-INF/lib/
cp logo.png war/images/
text "<p>index" 80 > war/index.html
echo '<web-app xmlns="https://jakarta.ee/xml/ns/jakartaee" version="5.0"/>' > war/WEB-INF/web.xml
jar --create --file "$out/app.war" -C war .

# --- A zip inside a zip, stored and deflated --------------------------------
mkdir -p inner
text "inner" 200 > inner/readme.txt
cp icon.png notes.txt.gz inner/
(cd inner && zip -q -X -1 ../inner.zip readme.txt icon.png notes.txt.gz)
text "outer" 40 > outer.txt
zip -q -X -1 "$out/stored-inner.zip" outer.txt && zip -q -X -0 "$out/stored-inner.zip" inner.zip
# zip would store the inner zip (it gains little); Python's zipfile deflates it.
python3 - "$out/deflated-inner.zip" outer.txt inner.zip <<'X'
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED, compresslevel=1) as z:
    for name in sys.argv[2:]:
        z.write(name)
X

# --- EPUB 3 with pictures, alone and inside a zip ---------------------------
mkdir -p epub/META-INF epub/OEBPS/images
printf 'application/epub+zip' > epub/mimetype
cat > epub/META-INF/container.xml <<'X'
<?xml version="1.0" encoding="UTF-8"?>
<container version="1.0" xmlns="urn:oasis:names:tc:opendocument:xmlns:container">
  <rootfiles>
    <rootfile full-path="OEBPS/content.opf" media-type="application/oebps-package+xml"/>
  </rootfiles>
</container>
X
cat > epub/OEBPS/content.opf <<'X'
<?xml version="1.0" encoding="UTF-8"?>
<package xmlns="http://www.idpf.org/2007/opf" version="3.0" unique-identifier="id">
  <metadata xmlns:dc="http://purl.org/dc/elements/1.1/">
    <dc:identifier id="id">urn:uuid:0b6c7f0e-2f5d-4a52-8f35-5d2f1d2c9a77</dc:identifier>
    <dc:title>Tarvex deep test book</dc:title>
    <dc:language>en</dc:language>
    <meta property="dcterms:modified">2024-01-01T00:00:00Z</meta>
  </metadata>
  <manifest>
    <item id="nav" href="nav.xhtml" media-type="application/xhtml+xml" properties="nav"/>
    <item id="c1" href="chapter1.xhtml" media-type="application/xhtml+xml"/>
    <item id="cover" href="images/cover.png" media-type="image/png" properties="cover-image"/>
    <item id="photo" href="images/photo.jpg" media-type="image/jpeg"/>
  </manifest>
  <spine>
    <itemref idref="c1"/>
  </spine>
</package>
X
cat > epub/OEBPS/nav.xhtml <<'X'
<?xml version="1.0" encoding="UTF-8"?>
<html xmlns="http://www.w3.org/1999/xhtml" xmlns:epub="http://www.idpf.org/2007/ops">
<head><title>Contents</title></head>
<body><nav epub:type="toc"><ol><li><a href="chapter1.xhtml">One</a></li></ol></nav></body>
</html>
X
{
    echo '<?xml version="1.0" encoding="UTF-8"?>'
    echo '<html xmlns="http://www.w3.org/1999/xhtml"><head><title>Chapter 1</title></head><body>'
    echo '<p><img src="images/cover.png" alt="cover"/><img src="images/photo.jpg" alt="photo"/></p>'
    text "<p>Chapter" 80 | sed 's|$|</p>|'
    echo '</body></html>'
} > epub/OEBPS/chapter1.xhtml
cp logo.png epub/OEBPS/images/cover.png
cp photo.jpg epub/OEBPS/images/photo.jpg
(cd epub && zip -q -X -0 "$out/book.epub" mimetype &&
    zip -q -X -1 -r "$out/book.epub" META-INF OEBPS)
cp "$out/book.epub" book.epub
zip -q -X -1 "$out/books.zip" outer.txt book.epub

# --- Pictures and a gzip file in a zip --------------------------------------
zip -q -X -1 "$out/media.zip" logo.png icon.png photo.jpg commented.jpg progressive.jpg \
    notes.txt.gz outer.txt

# --- A signed jar: nothing in it may change ---------------------------------
mkdir -p signed
cp -r java/classes/. signed/
cp notes.txt.gz logo.png signed/demo/text/
mkdir -p signed/lib && cp lib.jar signed/lib/
jar --create --file "$out/signed.jar" --main-class demo.Hello -C signed .
keytool -genkeypair -keystore keys.p12 -storetype PKCS12 -storepass secret123 \
    -alias tarvex -keyalg RSA -keysize 2048 -dname "CN=Tarvex Test" -validity 3650 >/dev/null 2>&1
jarsigner -keystore keys.p12 -storepass secret123 "$out/signed.jar" tarvex >/dev/null 2>&1

# --- A wheel whose data files RECORD vouches for ----------------------------
python3 - "$out/demo-1.0-py3-none-any.whl" logo.png notes.txt.gz inner.zip <<'X'
import base64, hashlib, sys, zipfile
out, png, gz, inner = sys.argv[1:5]
lines = "".join("# line %d: the quick brown fox jumps over the lazy dog\n" % i for i in range(300))
files = {
    "demo/__init__.py": ("GREETING = 'hello from the wheel'\n" + lines).encode(),
    "demo/data/logo.png": open(png, "rb").read(),
    "demo/data/notes.txt.gz": open(gz, "rb").read(),
    "demo/data/inner.zip": open(inner, "rb").read(),
    "demo-1.0.dist-info/METADATA": b"Metadata-Version: 2.1\nName: demo\nVersion: 1.0\n",
    "demo-1.0.dist-info/WHEEL": b"Wheel-Version: 1.0\nGenerator: tarvex-test\nRoot-Is-Purelib: true\nTag: py3-none-any\n",
}
record = ""
for name, data in files.items():
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
    record += "%s,sha256=%s,%d\n" % (name, digest, len(data))
record += "demo-1.0.dist-info/RECORD,,\n"
files["demo-1.0.dist-info/RECORD"] = record.encode()
with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED, compresslevel=1) as z:
    for name, data in files.items():
        z.writestr(name, data)
X

# --- A signed OpenDocument text ---------------------------------------------
mkdir -p odt/META-INF odt/Pictures odt/Thumbnails
printf 'application/vnd.oasis.opendocument.text' > odt/mimetype
cat > odt/META-INF/manifest.xml <<'X'
<?xml version="1.0" encoding="UTF-8"?>
<manifest:manifest xmlns:manifest="urn:oasis:names:tc:opendocument:xmlns:manifest:1.0" manifest:version="1.2">
 <manifest:file-entry manifest:full-path="/" manifest:media-type="application/vnd.oasis.opendocument.text"/>
 <manifest:file-entry manifest:full-path="content.xml" manifest:media-type="text/xml"/>
 <manifest:file-entry manifest:full-path="Pictures/photo.jpg" manifest:media-type="image/jpeg"/>
 <manifest:file-entry manifest:full-path="Thumbnails/thumbnail.png" manifest:media-type="image/png"/>
</manifest:manifest>
X
{
    echo '<?xml version="1.0" encoding="UTF-8"?>'
    echo '<office:document-content xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" office:version="1.2"><office:body><office:text>'
    text "<text:p>Paragraph" 120 | sed 's|$|</text:p>|'
    echo '</office:text></office:body></office:document-content>'
} > odt/content.xml
cp photo.jpg odt/Pictures/photo.jpg
cp logo.png odt/Thumbnails/thumbnail.png
python3 - odt <<'X'
import base64, hashlib, sys
folder = sys.argv[1]
refs = ""
for name in ["content.xml", "Pictures/photo.jpg", "Thumbnails/thumbnail.png"]:
    digest = base64.b64encode(hashlib.sha256(open(folder + "/" + name, "rb").read()).digest()).decode()
    refs += ('<Reference URI="%s"><DigestMethod Algorithm="http://www.w3.org/2001/04/xmlenc#sha256"/>'
             '<DigestValue>%s</DigestValue></Reference>' % (name, digest))
open(folder + "/META-INF/documentsignatures.xml", "w").write(
    '<?xml version="1.0" encoding="UTF-8"?>'
    '<document-signatures xmlns="urn:oasis:names:tc:opendocument:xmlns:digitalsignature:1.0">'
    '<Signature xmlns="http://www.w3.org/2000/09/xmldsig#" Id="tarvex"><SignedInfo>'
    '<CanonicalizationMethod Algorithm="http://www.w3.org/TR/2001/REC-xml-c14n-20010315"/>'
    '<SignatureMethod Algorithm="http://www.w3.org/2001/04/xmldsig-more#rsa-sha256"/>'
    + refs + '</SignedInfo><SignatureValue>AAAA</SignatureValue></Signature></document-signatures>\n')
X
(cd odt && zip -q -X -0 "$out/signed.odt" mimetype &&
    zip -q -X -1 "$out/signed.odt" content.xml Pictures/photo.jpg Thumbnails/thumbnail.png \
        META-INF/manifest.xml META-INF/documentsignatures.xml)
