#!/usr/bin/env bash
# Tarvex's default and fast settings against advdef -z -4, advdef -z -3 and
# (for gzip) pigz -11 on the gzip and PNG files of Debian packages
# (bench/build_stream_corpus.sh), all in one run: per kind (gz, tgz, png)
# the total bytes, the ratio to advdef -z -4, wall and CPU seconds
# (children included), and whether Tarvex meets the goal: a total no larger
# than advdef -z -4's in at most 0.3 times its CPU time.
# Usage: bench/stream_bench.sh [work-dir] [corpus-dir]
# TOOLS names the tools to run, when not all of them (e.g. TOOLS="tarvex-default
# advdef-z4": the goal's two sides alone).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
work="${1:-/var/tmp/tarvex-stream-bench}"
corpus="${2:-/var/tmp/tarvex-stream-corpus}"
# The build (TARVEX_BUILD) and the installation; this script times by kind.
source "$root/bench/common.sh"
bash "$root/bench/build_stream_corpus.sh" "$corpus"
mkdir -p "$work"
cd "$work"
rm -rf out-* install-* times.txt

# One tool over fresh copies of one kind's files; wall, user and system
# seconds of the whole run (children included) go to times.txt.
timed() {
    local name="$1" kind="$2"; shift 2
    rm -rf "out-$name/$kind" && mkdir -p "out-$name" && cp -r "$corpus/originals/$kind" "out-$name/$kind"
    /usr/bin/time -f "$name $kind %e %U %S" -a -o times.txt "$@" "out-$name/$kind"
}
each() { # each NAME KIND COMMAND...: COMMAND FILE for every file of the kind
    local name="$1" kind="$2"; shift 2
    timed "$name" "$kind" bash -c 'folder="${!#}"; set -- "${@:1:$#-1}"; for f in "$folder"/*; do "$@" "$f" >/dev/null 2>&1 || true; done' _ "$@"
}
# pigz -11 packs the content again (a header without name or time); the
# smaller of that and the original stays, as with the other tools.
pigz11() {
    local file="$1" tmp; tmp=$(mktemp)
    pigz -dc "$file" | pigz -11 -n -c > "$tmp"
    if (( $(stat -c %s "$tmp") < $(stat -c %s "$file") )); then cat "$tmp" > "$file"; fi
    rm -f "$tmp"
}
export -f pigz11

ini="$root/resources/tarvex.ini"
tarvex_install tarvex-default "$ini"
settings_with "$ini" FAST > fast.ini
tarvex_install tarvex-fast fast.ini
tarvex_run() {
    timed "$1" "$2" bash -c 'find "$1" -type f -print0 | sort -z | xargs -0 "$0" -q --stats > /dev/null' \
        "install-$1/tarvex-cli"
}

wanted() { [[ -z "${TOOLS:-}" || " $TOOLS " == *" $1 "* ]]; }
uptime > load.txt
for kind in gz tgz png; do
    wanted tarvex-default && tarvex_run tarvex-default "$kind"
    wanted tarvex-fast && tarvex_run tarvex-fast "$kind"
    wanted advdef-z4 && each advdef-z4 "$kind" advdef -q -z -4
    wanted advdef-z3 && each advdef-z3 "$kind" advdef -q -z -3
    [[ "$kind" == png ]] || ! wanted pigz-11 || each pigz-11 "$kind" pigz11
done
uptime >> load.txt

# Every file still holds the same content (zcat; for PNG every frame's pixels
# by the test support's own decoder: the rows may be filtered anew).
for out in out-*/; do
    for kind in gz tgz; do
        [[ -d "$out$kind" ]] || continue
        for f in "$out$kind"/*; do
            cmp -s <(zcat "$f") <(zcat "$corpus/originals/$kind/$(basename "$f")") ||
                echo "CONTENT DIFFERS: $f"
        done
    done
    [[ -d "${out}png" ]] || continue
    /usr/bin/python3 - "${out}png" "$corpus/originals/png" "$root/tests/support" <<'PY'
import os, sys
sys.path.insert(0, sys.argv[3])
import pngdecode
for name in sorted(os.listdir(sys.argv[1])):
    try:
        same = pngdecode.frames(open(os.path.join(sys.argv[1], name), "rb").read()) == \
            pngdecode.frames(open(os.path.join(sys.argv[2], name), "rb").read())
    except Exception as error:
        same = "unreadable" in str(error)
    if not same:
        print("CONTENT DIFFERS:", os.path.join(sys.argv[1], name))
PY
done

/usr/bin/python3 - "$corpus" <<'PY'
import os, sys
corpus = sys.argv[1]
def total(folder):
    return sum(os.path.getsize(os.path.join(folder, f)) for f in os.listdir(folder))
times = {}
for line in open("times.txt"):
    name, kind, wall, user, system = line.split()
    times[name, kind] = (float(wall), float(user) + float(system))
tools = ["tarvex-default", "tarvex-fast", "advdef-z4", "advdef-z3", "pigz-11"]
print("| kind | tool | files | total bytes | of original | of advdef -z -4 | wall s | CPU s | CPU of advdef -z -4 |")
print("|---|---|---|---|---|---|---|---|---|")
goals = []
for kind in ["gz", "tgz", "png"]:
    original = total(os.path.join(corpus, "originals", kind))
    files = len(os.listdir(os.path.join(corpus, "originals", kind)))
    reference = total(os.path.join("out-advdef-z4", kind))
    reference_cpu = times["advdef-z4", kind][1]
    print(f"| {kind} | original | {files} | {original:,} | 1.0000 | {original / reference:.4f} | | | |")
    for tool in tools:
        if (tool, kind) not in times:
            continue
        size = total(os.path.join("out-" + tool, kind))
        wall, cpu = times[tool, kind]
        print(f"| {kind} | {tool} | {files} | {size:,} | {size / original:.4f} | {size / reference:.4f} | {wall:.1f} | {cpu:.1f} | {cpu / reference_cpu:.2f} |")
        if tool.startswith("tarvex"):
            goals.append((kind, tool, size <= reference, cpu <= 0.3 * reference_cpu))
print()
print("| kind | setting | total ≤ advdef -z -4 | CPU ≤ 0.3 × advdef -z -4 |")
print("|---|---|---|---|")
for kind, tool, small, quick in goals:
    print(f"| {kind} | {tool} | {'yes' if small else 'no'} | {'yes' if quick else 'no'} |")
PY
