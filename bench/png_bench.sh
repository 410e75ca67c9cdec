#!/usr/bin/env bash
# PNG images at their smallest: Tarvex's default (filters chosen anew),
# with PNG-REDUCE = 1 (--reduce) and with the maximum settings, against
# advdef -z -4, zopflipng (its defaults, and with --keepchunks naming every
# chunk type the file holds) and optipng -o7, on the PNG files of the stream
# bench's corpus (bench/build_stream_corpus.sh), in one run: the total bytes,
# the ratio to advdef -z -4, wall and CPU seconds (children included), and
# the content check of every output by bench/png_check.py (each frame's
# pixels by a decoder of the test support, the chunks dropped or changed).
# Usage: bench/png_bench.sh [work-dir] [corpus-dir]
# TOOLS names the tools to run, when not all of them; a tool not run keeps
# its earlier output and times.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
work="${1:-/var/tmp/tarvex-png-bench}"
corpus="${2:-/var/tmp/tarvex-stream-corpus}"
source "$root/bench/common.sh"
bash "$root/bench/build_stream_corpus.sh" "$corpus"
mkdir -p "$work"
cd "$work"
# The peers run three files at a time: CPU seconds are what compares.
jobs="${PNG_BENCH_JOBS:-3}"

wanted() { [[ -z "${TOOLS:-}" || " $TOOLS " == *" $1 "* ]]; }
timed() {
    local name="$1"; shift
    rm -rf "out-$name" && cp -r "$corpus/originals/png" "out-$name"
    sed -i "/^$name /d" times.txt 2>/dev/null || true
    /usr/bin/time -f "$name %e %U %S" -a -o times.txt "$@" "out-$name"
}
each() { # each NAME COMMAND...: COMMAND FILE for every file, $jobs at once
    local name="$1"; shift
    timed "$name" bash -c 'folder="${!#}"; set -- "${@:1:$#-1}"
        find "$folder" -type f -print0 | xargs -0 -P '"$jobs"' -n 1 "$@"' _ "$@"
}
# The smaller of the tool's output and the original stays, as with the others.
zopflipng_file() {
    local file="$1" tmp; tmp=$(mktemp --suffix=.png)
    local keep=()
    if [[ "$ZOPFLIPNG_KEEP" == 1 ]]; then
        local types
        types=$(/usr/bin/python3 -c '
import struct, sys
data, at, seen = open(sys.argv[1], "rb").read(), 8, []
while at + 8 <= len(data):
    length, kind = struct.unpack(">I4s", data[at:at + 8])
    name = kind.decode("latin-1")
    if name not in ("IHDR", "PLTE", "tRNS", "IDAT", "IEND") and name not in seen:
        seen.append(name)
    at += 12 + length
print(",".join(seen))' "$file" 2>/dev/null || true)
        [[ -n "$types" ]] && keep=("--keepchunks=$types")
    fi
    if zopflipng -y "${keep[@]}" "$file" "$tmp" >/dev/null 2>&1 &&
        (( $(stat -c %s "$tmp") < $(stat -c %s "$file") )); then
        cat "$tmp" > "$file"
    fi
    rm -f "$tmp"
}
export -f zopflipng_file

ini="$root/resources/tarvex.ini"
tarvex_install tarvex-default "$ini"
sed 's/^PNG-REDUCE = .*/PNG-REDUCE = 1/' "$ini" > reduce.ini
tarvex_install tarvex-reduce reduce.ini
settings_with "$ini" MAXIMUM > max.ini
tarvex_install tarvex-max max.ini
tarvex_png() {
    timed "$1" bash -c 'find "$2" -type f -print0 | sort -z | xargs -0 "$0" -q --stats > "$1"' \
        "install-$1/tarvex-cli" "stats-$1.txt"
}

uptime >> load.txt
wanted tarvex-default && tarvex_png tarvex-default
wanted tarvex-reduce && tarvex_png tarvex-reduce
wanted tarvex-max && tarvex_png tarvex-max
wanted advdef-z4 && each advdef-z4 advdef -q -z -4
wanted zopflipng && ZOPFLIPNG_KEEP=0 each zopflipng bash -c 'zopflipng_file "$0"'
wanted zopflipng-keepchunks && ZOPFLIPNG_KEEP=1 each zopflipng-keepchunks bash -c 'zopflipng_file "$0"'
wanted optipng-o7 && each optipng-o7 optipng -quiet -o7
uptime >> load.txt

/usr/bin/python3 "$root/bench/png_check.py" "$corpus/originals/png" times.txt \
    tarvex-default tarvex-reduce tarvex-max advdef-z4 zopflipng zopflipng-keepchunks optipng-o7
