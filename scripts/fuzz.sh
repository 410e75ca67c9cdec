#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for the given seconds
# (default 20) on its seed corpus, one after the other; `scripts/fuzz.sh 600`
# gives each ten CPU-minutes. The seeds are in the repository: the odd
# archives (tests/data/odd) for the ZIP reader, tests/fuzz/*_seeds for the
# others. Inputs that once crashed a target live in
# tests/fuzz/regressions/TARGET and are run first. Usage: scripts/fuzz.sh [seconds]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-20}"
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DTARVEX_FUZZ=ON -DTARVEX_TESTS=OFF \
    -DTARVEX_GUI=OFF -DTARVEX_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-fuzz --target fuzz_zip_reader fuzz_settings fuzz_deflate_blocks \
    fuzz_vouch_lists fuzz_jpeg fuzz_gzip fuzz_png fuzz_optimal_deflate fuzz_png_pixels
run() {
    local target="$1" seeds="$2"
    local corpus="build-fuzz/corpus-$target"
    mkdir -p "$corpus"
    [[ -d "$seeds" ]] || { echo "fuzz: no seeds at $seeds"; return 1; }
    local regressions="tests/fuzz/regressions/$target"
    local log="build-fuzz/$target.log"
    if [[ -d "$regressions" ]] && compgen -G "$regressions/*" >/dev/null; then
        echo "== $target on its regression inputs"
        "build-fuzz/tests/fuzz/$target" "$regressions"/* >"$log" 2>&1 || { tail -n 60 "$log"; return 1; }
    fi
    echo "== $target for ${seconds}s"
    local TIMEFORMAT="cpu: %U s user, %S s system"
    time "build-fuzz/tests/fuzz/$target" -max_total_time="$seconds" -rss_limit_mb=4096 \
        -max_len=1048576 -print_final_stats=1 "$corpus" "$seeds" >"$log" 2>&1 \
        || { tail -n 60 "$log"; return 1; }
    grep -E '^(Done|stat::number_of_executed_units|stat::peak_rss_mb)' "$log" || tail -n 3 "$log"
}
run fuzz_zip_reader tests/data/odd
run fuzz_settings tests/fuzz/settings_seeds
run fuzz_deflate_blocks tests/fuzz/deflate_seeds
run fuzz_vouch_lists tests/fuzz/vouch_seeds
run fuzz_jpeg tests/fuzz/jpeg_seeds
run fuzz_gzip tests/fuzz/gzip_seeds
run fuzz_png tests/fuzz/png_seeds
run fuzz_optimal_deflate tests/fuzz/optimal_seeds
run fuzz_png_pixels tests/fuzz/png_pixel_seeds
