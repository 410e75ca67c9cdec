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
# The build (TARVEX_BUILD), the installation and the timed runs.
source "$root/bench/common.sh"
bash "$root/bench/build_corpus.sh" "$corpus"
if ! /usr/bin/python3 -c 'import matplotlib' 2>/dev/null; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq python3-matplotlib >/dev/null
fi
mkdir -p "$work"
cd "$work"
rm -rf out-* install-* times.txt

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
# name; the run is given the archives one by one. The fast and maximum
# settings are the ones tarvex.ini describes.
ini="$root/resources/tarvex.ini"
tarvex_install tarvex-default "$ini"
settings_with "$ini" FAST > fast.ini
settings_with "$ini" MAXIMUM > maximum.ini
tarvex_install tarvex-fast fast.ini
tarvex_install tarvex-maximum maximum.ini

# BENCH_PARALLEL=1 starts all seven runs at once: on a machine shared with
# other work each run then meets the same load (wall times are inflated
# alike; CPU seconds stay comparable). By default they run one by one.
run() {
    if [[ "${BENCH_PARALLEL:-0}" == 1 ]]; then "$@" & else "$@"; fi
}
uptime > load.txt
run tarvex_run tarvex-default --stats
run tarvex_run tarvex-fast --stats
run tarvex_run tarvex-maximum --stats
run each advzip-z4 advzip -q -z -4
run each advzip-z3 advzip -q -z -3
run each 7z-mpass15 repack 7zz a -tzip -mx=9 -mfb=258 -mpass=15 -r
run each zip-9 repack sh -c 'zip -q -9 -X -r "$0" .'
wait
uptime >> load.txt

/usr/bin/python3 "$root/bench/lead_report.py" "$work" "$corpus" "$root/docs/lead_chart.png"
