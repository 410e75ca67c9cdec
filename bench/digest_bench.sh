#!/usr/bin/env bash
# The deep mode's search for digests against the tools that do each part,
# in one run, CPU seconds (user + system):
#   hashing 256 MiB of random bytes: the four digests in one pass against
#     md5sum, sha1sum, sha256sum and sha512sum one after the other (every
#     digest compared with the tool's);
#   searching the same bytes for 1,000 and 100,000 keys at once against
#     grep -F -c -f with the same keys in hex (the one planted key found);
#   the whole rule over a ZIP of /usr/include and /usr/share/icons (zip -6)
#     against unzip -p of the archive into /dev/null (one inflate of every
#     entry, which the rule does once for each entry and again for each
#     image or archive it hashes).
# Usage: bench/digest_bench.sh [work-dir]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(realpath "${1:-$(mktemp -d)}")
source "$root/bench/common.sh"
bench="$build/bench/digest_bench"
cd "$work"

# cpu OUT COMMAND...: COMMAND's CPU seconds, its output into OUT.
cpu() {
    local out="$1"
    shift
    /usr/bin/time -f '%U %S' -o cpu.txt "$@" >"$out" || true
    awk '{ printf "%.3f", $1 + $2 }' cpu.txt
}

head -c $((256 << 20)) /dev/urandom >random.bin
echo "| measure | Tarvex CPU s | reference | reference CPU s |"
echo "|---|---|---|---|"
"$bench" hash random.bin >ours.txt
ours=$(tail -n 1 ours.txt)
theirs=0
for tool in md5sum sha1sum sha256sum sha512sum; do
    seconds=$(cpu out.txt "$tool" random.bin)
    grep -qx "$(cut -d' ' -f1 out.txt)" ours.txt || { echo "$tool disagrees" >&2; exit 1; }
    theirs=$(awk -v a="$theirs" -v b="$seconds" 'BEGIN { printf "%.3f", a + b }')
done
echo "| 4 digests of 256 MiB | $ours | md5sum + sha1sum + sha256sum + sha512sum | $theirs |"

for keys in 1000 100000; do
    ours=$("$bench" search random.bin "$keys" | tail -n 1)
    python3 - "$keys" <<'PY' >keys.txt
import os, sys
data = open("random.bin", "rb").read()
keys = [os.urandom(16) for _ in range(int(sys.argv[1]))]
keys.append(data[len(data) // 2:len(data) // 2 + 16])
for key in keys:
    print(key.hex())
PY
    [[ -f random.hex ]] || python3 -c 'open("random.hex", "w").write(open("random.bin", "rb").read().hex())'
    seconds=$(cpu out.txt grep -F -c -f keys.txt random.hex)
    [[ $(cat out.txt) -ge 1 ]] || { echo "grep found nothing" >&2; exit 1; }
    echo "| search of 256 MiB for $keys keys | $ours | grep -F -c -f (the same bytes in hex) | $seconds |"
done

rm -f tree.zip
(cd /usr && zip -q -r -6 "$work/tree.zip" include share/icons)
ours=$("$bench" rule tree.zip | tail -n 1)
seconds=$(cpu /dev/null unzip -p tree.zip)
echo "| the rule over $(du -m tree.zip | cut -f1) MB zip of $(unzip -Z1 tree.zip | wc -l) entries | $ours | unzip -p >/dev/null | $seconds |"
