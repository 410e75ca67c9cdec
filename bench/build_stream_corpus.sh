#!/usr/bin/env bash
# Builds the gzip and PNG corpus of bench/stream_bench.sh from the files
# Debian packages installed on this machine: CORPUS/gz/ (man pages and
# documentation, every 40th .gz under /usr/share/man and /usr/share/doc by
# path), CORPUS/tgz/ (.tar.gz files shipped by packages, and tar czf of a
# few packages' source-like trees), CORPUS/png/ (every 6th PNG under
# /usr/share by path: icon themes, documentation images). Writes
# CORPUS/files.txt (kind, size, package, path).
# Usage: bench/build_stream_corpus.sh [corpus-dir]   (default /var/tmp/tarvex-stream-corpus)
set -euo pipefail
corpus="${1:-/var/tmp/tarvex-stream-corpus}"
[[ -f "$corpus/files.txt" ]] && exit 0
rm -rf "$corpus/originals" && mkdir -p "$corpus/originals"/{gz,tgz,png}
cd "$corpus"

# copy KIND SOURCE: a flat name that keeps the source's ending.
copy() {
    local kind="$1" source="$2"
    local name; name=$(echo "${source#/}" | tr '/' '_')
    cp "$source" "originals/$kind/$name"
    printf '%s\t%s\t%s\n' "$kind" "$(stat -c %s "$source")" "$source" >> files.txt.part
}
: > files.txt.part
find /usr/share/man /usr/share/doc -type f -name '*.gz' | LC_ALL=C sort | awk 'NR % 40 == 0' |
    while read -r f; do copy gz "$f"; done
for f in /usr/share/doc/openjdk-17-jre-headless/test-amd64/jtreport-hotspot.tar.gz; do
    [[ -f "$f" ]] && copy tgz "$f"
done
# Source-like trees of installed packages, packed as people pack them.
for tree in /usr/share/perl/5.36/Pod /usr/lib/python3/dist-packages/setuptools \
            /usr/share/doc/git/contrib /usr/include/libdeflate.h /usr/share/cmake-3.25/Modules/Platform; do
    [[ -e "$tree" ]] || continue
    name=$(echo "${tree#/}" | tr '/' '_').tar.gz
    tar --mtime=@1700000000 -czf "originals/tgz/$name" -C "$(dirname "$tree")" "$(basename "$tree")"
    printf 'tgz\t%s\t%s\n' "$(stat -c %s "originals/tgz/$name")" "$tree" >> files.txt.part
done
find /usr/share -type f -name '*.png' | LC_ALL=C sort | awk 'NR % 6 == 0' |
    while read -r f; do copy png "$f"; done
# The package of each file (or tree), from dpkg's lists in one pass.
/usr/bin/python3 - files.txt.part > files.txt <<'PY'
import glob, sys
owner = {}
for listing in glob.glob("/var/lib/dpkg/info/*.list"):
    package = listing.rsplit("/", 1)[1][:-5].split(":")[0]
    for line in open(listing, errors="replace"):
        owner.setdefault(line.rstrip("\n"), package)
for line in open(sys.argv[1]):
    kind, size, path = line.rstrip("\n").split("\t")
    print(kind, size, owner.get(path, "-"), path if kind != "tgz" or path.endswith(".gz") else "tar czf " + path, sep="\t")
PY
rm files.txt.part
