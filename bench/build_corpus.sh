#!/usr/bin/env bash
# Builds the archive corpus of bench/lead_bench.sh from Debian packages:
# downloads the packages below (apt-get download), unpacks them with
# dpkg-deb -x and copies the archives they ship into CORPUS/<kind>/.
# Writes CORPUS/packages.txt (package, version) and CORPUS/archives.txt
# (kind, size, writer, path inside the package).
# Usage: bench/build_corpus.sh [corpus-dir]   (default /var/tmp/tarvex-corpus)
set -euo pipefail
corpus="${1:-/var/tmp/tarvex-corpus}"
debs="$corpus/debs"
mkdir -p "$debs"

# kind  package  path of the archive inside the package
archives=(
    "jar libcommons-cli-java usr/share/java/commons-cli.jar"
    "jar libcommons-codec-java usr/share/java/commons-codec.jar"
    "jar libcommons-text-java usr/share/java/commons-text.jar"
    "whl python3-wheel-whl usr/share/python-wheels/wheel-*-py3-none-any.whl"
    "xpi firefox-esr-l10n-de usr/lib/firefox-esr/browser/extensions/langpack-de@firefox-esr.mozilla.org.xpi"
    "epub live-manual-epub usr/share/doc/live-manual/epub/live-manual.en.epub"
    "epub live-manual-epub usr/share/doc/live-manual/epub/live-manual.de.epub"
    "epub live-manual-epub usr/share/doc/live-manual/epub/live-manual.ja.epub"
    "epub live-manual-epub usr/share/doc/live-manual/epub/live-manual.fr.epub"
    "epub live-manual-epub usr/share/doc/live-manual/epub/live-manual.es.epub"
    "epub live-manual-epub usr/share/doc/live-manual/epub/live-manual.it.epub"
    "epub live-manual-epub usr/share/doc/live-manual/epub/live-manual.pl.epub"
    "epub live-manual-epub usr/share/doc/live-manual/epub/live-manual.pt_BR.epub"
    "epub live-manual-epub usr/share/doc/live-manual/epub/live-manual.ro.epub"
    "epub live-manual-epub usr/share/doc/live-manual/epub/live-manual.ca.epub"
    "odf libreoffice-common usr/lib/libreoffice/share/template/common/presnt/Blueprint_Plans.otp"
    "odf libreoffice-common usr/lib/libreoffice/share/template/common/presnt/Growing_Liberty.otp"
    "odf libreoffice-common usr/lib/libreoffice/share/template/common/presnt/Nature_Illustration.otp"
    "odf libreoffice-common usr/lib/libreoffice/share/template/common/presnt/Beehive.otp"
    "odf libreoffice-common usr/lib/libreoffice/share/template/common/personal/CV.ott"
    "odf libreoffice-common usr/lib/libreoffice/share/template/common/officorr/Modern_business_letter_serif.ott"
    "odf libreoffice-common usr/lib/libreoffice/share/template/common/styles/Default.ott"
    "odf libreoffice-common usr/lib/libreoffice/share/template/common/draw/bpmn.otg"
    "odf libreoffice-common usr/lib/libreoffice/share/template/common/wizard/styles/diner.ots"
    "odf libreoffice-common usr/lib/libreoffice/program/opencl/cl-test.ods"
    "zip libreoffice-common usr/share/libreoffice/share/config/images_helpimg.zip"
    "zip libreoffice-common usr/lib/libreoffice/share/config/wizard/web/buttons/elementary.zip"
    "zip libreoffice-common usr/lib/libreoffice/share/config/wizard/web/buttons/round-white.zip"
    "zip libreoffice-common usr/lib/libreoffice/share/config/wizard/web/buttons/simple.zip"
    "zip libreoffice-common usr/lib/libreoffice/share/config/wizard/web/buttons/sukapura.zip"
)

packages=$(printf '%s\n' "${archives[@]}" | awk '{print $2}' | sort -u)
missing=()
for package in $packages; do
    compgen -G "$debs/${package}_*.deb" >/dev/null || missing+=("$package")
done
if ((${#missing[@]})); then
    (cd "$debs" && apt-get download "${missing[@]}" >/dev/null)
fi

: > "$corpus/packages.txt"
for package in $packages; do
    deb=$(ls "$debs/${package}"_*.deb | head -1)
    echo "$package $(dpkg-deb -f "$deb" Version)" >> "$corpus/packages.txt"
    [[ -d "$debs/x/$package" ]] || { mkdir -p "$debs/x" && dpkg-deb -x "$deb" "$debs/x/$package"; }
done

: > "$corpus/archives.txt"
rm -rf "$corpus/originals"
for line in "${archives[@]}"; do
    read -r kind package pattern <<<"$line"
    # shellcheck disable=SC2086 # the pattern may hold a version wildcard
    source=$(ls $debs/x/$package/$pattern | head -1)
    mkdir -p "$corpus/originals/$kind"
    cp "$source" "$corpus/originals/$kind/"
    writer=$(python3 -c 'import sys, zipfile; z = zipfile.ZipFile(sys.argv[1]); i = z.infolist()[0]
print({0: "FAT", 3: "Unix"}.get(i.create_system, str(i.create_system)) + "-v" + str(i.create_version))' "$source")
    echo "$kind $(stat -c %s "$source") $writer $package:${source#"$debs/x/$package/"}" >> "$corpus/archives.txt"
done
echo "corpus: $(wc -l < "$corpus/archives.txt") archives, $(du -cb "$corpus"/originals/*/* | tail -1 | cut -f1) bytes in $corpus/originals"
