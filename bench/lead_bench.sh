#!/usr/bin/env bash
# Tarvex's default, fast and maximum settings against advzip -z -4 and -z -3,
# 7-Zip and zip -9 on a corpus of real archives from Debian packages
# (bench/build_corpus.sh), all in one run: totals, ratios to advzip -z -4,
# wall and CPU seconds, sizes per kind of archive, the archives where Tarvex
# ends larger than advzip -z -4 and why, and the chart docs/lead_chart.png.
# Usage: bench/lead_bench.sh [work-dir] [corpus-dir]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
work="${1:-/var/tmp/tarvex-lead-bench}"
corpus="${2:-/var/tmp/tarvex-corpus}"
# TARVEX_BUILD names a release build to use instead of making build-bench.
build="${TARVEX_BUILD:-$root/build-bench}"
[[ -n "${TARVEX_BUILD:-}" ]] ||
    TARVEX_TEST_PACKAGES=1 bash "$root/scripts/setup.sh" build-bench -DTARVEX_BENCH=ON -DTARVEX_TESTS=OFF -DTARVEX_GUI=OFF >/dev/null
bash "$root/bench/build_corpus.sh" "$corpus"
if ! /usr/bin/python3 -c 'import matplotlib' 2>/dev/null; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq python3-matplotlib >/dev/null
fi
mkdir -p "$work"
cd "$work"
rm -rf out-* install-* times.txt

# One tool over fresh copies of every archive; wall, user and system seconds
# of the whole run (children included) go to times.txt.
timed() {
    local name="$1"; shift
    rm -rf "out-$name" && cp -r "$corpus/originals" "out-$name"
    # Every tool sees the same names; ".zip" is added so that a Tarvex
    # without other archive endings takes them too.
    find "out-$name" -type f ! -name '*.zip' -exec mv {} {}.zip \;
    /usr/bin/time -f "$name %e %U %S" -a -o times.txt "$@"
}
each() { # each NAME COMMAND...: COMMAND ARCHIVE for every archive
    local name="$1"; shift
    timed "$name" bash -c 'for a in "$0"/*/*; do "$@" "$a"; done' "out-$name" "$@"
}
repack() { # repack PROGRAM ARGS... ARCHIVE: the program rebuilds it from its files
    local archive="${!#}"
    set -- "${@:1:$#-1}"
    local tmp; tmp=$(mktemp -d)
    unzip -q "$archive" -d "$tmp/x"
    (cd "$tmp/x" && "$@" "$tmp/new.zip" >/dev/null)
    mv "$tmp/new.zip" "$archive"
    rm -rf "$tmp"
}
export -f repack

# Tarvex from a private installation. The corpus keeps each archive's own
# name; the run is given the archives one by one.
tarvex_settings() {
    local name="$1" ini="$2"
    mkdir -p "install-$name"
    cp "$build/bin/tarvex-cli" "install-$name/"
    # Same priority as the other tools: on a busy machine nice 5 would count against Tarvex.
    sed 's/^NOBEEP = 0/NOBEEP = 1/; s/^THREAD-PRIORITY = .*/THREAD-PRIORITY = NORMAL/' "$ini" > "install-$name/tarvex.ini"
}
tarvex_run() {
    local name="$1"
    timed "$name" bash -c 'find "$0" -type f -print0 | sort -z | xargs -0 "$1" -q --stats > "$2"' \
        "out-$name" "install-$name/tarvex-cli" "stats-$name.txt"
}

ini="$root/resources/tarvex.ini"
tarvex_settings tarvex-default "$ini"
# The fast and maximum settings are the ones tarvex.ini describes.
sed -n 's|^// FAST: ||p' "$ini" > fast.lines
sed -n 's|^// MAXIMUM: ||p' "$ini" > maximum.lines
apply() { # apply INI LINES: each KEY = VALUE line of LINES replaces or adds that key
    python3 - "$1" "$2" <<'PY'
import re, sys
ini, lines = open(sys.argv[1]).read().splitlines(), open(sys.argv[2]).read().splitlines()
for line in lines:
    key = line.split('=')[0].strip()
    hits = [i for i, l in enumerate(ini) if re.match(re.escape(key) + r'\s*=', l)]
    if hits:
        ini[hits[0]] = line
    else:
        ini.append(line)
print('\n'.join(ini))
PY
}
apply "$ini" fast.lines > fast.ini
apply "$ini" maximum.lines > maximum.ini
tarvex_settings tarvex-fast fast.ini
tarvex_settings tarvex-maximum maximum.ini

# BENCH_PARALLEL=1 starts all seven runs at once: on a machine shared with
# other work each run then meets the same load (wall times are inflated
# alike; CPU seconds stay comparable). By default they run one by one.
run() {
    if [[ "${BENCH_PARALLEL:-0}" == 1 ]]; then "$@" & else "$@"; fi
}
uptime > load.txt
run tarvex_run tarvex-default
run tarvex_run tarvex-fast
run tarvex_run tarvex-maximum
run each advzip-z4 advzip -q -z -4
run each advzip-z3 advzip -q -z -3
run each 7z-mpass15 repack 7zz a -tzip -mx=9 -mfb=258 -mpass=15 -r
run each zip-9 repack sh -c 'zip -q -9 -X -r "$0" .'
wait
uptime >> load.txt

/usr/bin/python3 "$root/bench/lead_report.py" "$work" "$corpus" "$root/docs/lead_chart.png"
