#!/usr/bin/env bash
# Makes, in the folder given, archives whose entries lists and signatures
# of kinds the deep mode has no rule of its own for vouch for:
#   macos-app.zip   a zipped macOS-style application bundle: Demo.app with
#                   Contents/Resources/*.png and *.jpg that
#                   Contents/_CodeSignature/CodeResources (a plist made by
#                   plistlib) holds SHA-1 and SHA-256 digests of in base64;
#                   beside the bundle a screenshot nothing names
#   macos-unsealed.zip  the same without _CodeSignature/
#   release.zip     a release bundle: a jar, a .tar.gz and a PNG listed in
#                   SHA256SUMS, tool-1.0.jar.sha1 and logo.png.sha256, and a
#                   detached armoured gpg signature over SHA256SUMS; an
#                   image nothing names beside them
#   release-unsigned.zip  the same without the signature
#   release-unlisted.zip  the images and archives alone, nothing naming them
# Every image and archive is packed poorly, so that the deep mode would make
# each smaller. gpg works in gnupg/ of the folder (its public key stays
# there for gpg --verify); its agent is ended before the script ends.
set -euo pipefail
out=$(cd "$1" && pwd)
mkdir -p "$out/release" "$out/Demo.app/Contents/Resources" "$out/Demo.app/Contents/MacOS" \
    "$out/Demo.app/Contents/_CodeSignature"

python3 - "$out" <<'PY'
import gzip, struct, sys, zipfile, zlib

out = sys.argv[1]


def png(width, height, seed):
    rows = b"".join(b"\0" + bytes(((x * seed + y * 7) ^ (x * y)) & 255 for x in range(width * 3))
                    for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows, 1)) + chunk(b"IEND", b""))


def ppm(width, height, seed):
    return b"P6 %d %d 255\n" % (width, height) + bytes(
        ((x * seed) ^ (y * 3)) & 255 for y in range(height) for x in range(width * 3))


text = "".join("line %d of the notes %d\n" % (i * i % 977, i % 11) for i in range(4000)).encode()
release = out + "/release/"
open(release + "logo.png", "wb").write(png(96, 64, 3))
open(release + "shot.png", "wb").write(png(80, 80, 5))
with gzip.GzipFile(release + "tool-1.0.tar.gz", "wb", compresslevel=1, mtime=0) as member:
    member.write(text)
with zipfile.ZipFile(release + "tool-1.0.jar", "w", zipfile.ZIP_DEFLATED, compresslevel=1) as jar:
    jar.writestr("META-INF/MANIFEST.MF", "Manifest-Version: 1.0\r\n\r\n")
    jar.writestr("data.txt", text)
    jar.writestr("icon.png", png(64, 64, 9))

contents = out + "/Demo.app/Contents/"
open(contents + "Resources/icon.png", "wb").write(png(64, 64, 11))
open(contents + "Resources/background.png", "wb").write(png(120, 40, 13))
open(out + "/photo.ppm", "wb").write(ppm(64, 48, 5))
open(out + "/screenshot.png", "wb").write(png(90, 60, 17))
open(contents + "MacOS/Demo", "w").write("#!/bin/sh\necho demo\n")
open(contents + "Info.plist", "w").write(
    '<?xml version="1.0" encoding="UTF-8"?>\n<plist version="1.0"><dict>'
    "<key>CFBundleExecutable</key><string>Demo</string></dict></plist>\n")
PY
cjpeg -quality 90 "$out/photo.ppm" > "$out/Demo.app/Contents/Resources/photo.jpg"

# CodeResources as codesign writes it: "files" the SHA-1, "files2" SHA-1
# and SHA-256, each in base64 (<data>), by the path under Contents/.
python3 - "$out/Demo.app/Contents" <<'PY'
import hashlib, plistlib, sys

contents = sys.argv[1]
files, files2 = {}, {}
for name in ("Resources/background.png", "Resources/icon.png", "Resources/photo.jpg"):
    data = open(contents + "/" + name, "rb").read()
    files[name] = hashlib.sha1(data).digest()
    files2[name] = {"hash": hashlib.sha1(data).digest(), "hash2": hashlib.sha256(data).digest()}
rules = {"^Resources/": True, "^version.plist$": True}
with open(contents + "/_CodeSignature/CodeResources", "wb") as f:
    plistlib.dump({"files": files, "files2": files2, "rules": rules, "rules2": rules}, f)
PY
(cd "$out" && zip -q -r -1 macos-app.zip Demo.app screenshot.png &&
    zip -q -r -1 macos-unsealed.zip Demo.app screenshot.png -x 'Demo.app/Contents/_CodeSignature/*')

export GNUPGHOME="$out/gnupg"
mkdir -m 700 "$GNUPGHOME"
trap 'gpgconf --kill gpg-agent >/dev/null 2>&1 || true' EXIT
cd "$out/release"
gpg --batch --quiet --pinentry-mode loopback --passphrase '' \
    --quick-gen-key "Tarvex Test <test@example.org>" ed25519 sign never
sha256sum tool-1.0.jar tool-1.0.tar.gz logo.png > SHA256SUMS
sha1sum tool-1.0.jar > tool-1.0.jar.sha1
sha256sum logo.png > logo.png.sha256
gpg --batch --quiet --pinentry-mode loopback --passphrase '' --detach-sign --armor SHA256SUMS
zip -q -1 ../release-unsigned.zip tool-1.0.jar tool-1.0.tar.gz logo.png shot.png SHA256SUMS \
    tool-1.0.jar.sha1 logo.png.sha256
cp ../release-unsigned.zip ../release.zip
zip -q ../release.zip SHA256SUMS.asc
# The same files with no list or signature: the deep mode changes each.
zip -q -1 ../release-unlisted.zip tool-1.0.jar tool-1.0.tar.gz logo.png shot.png
