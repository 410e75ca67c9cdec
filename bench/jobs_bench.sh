#!/usr/bin/env bash
# tarvex-cli --jobs 1 against --jobs 2 in one run, on 40 small real archives:
# the C headers of /usr/include, four to eight to an archive, made by Info-ZIP
# zip at level 1. Both runs use the bundled tarvex.ini on fresh copies.
# Usage: bench/jobs_bench.sh [build-dir] [work-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build-release}"
[[ -x "$build/bin/tarvex-cli" ]] \
    || TARVEX_TEST_PACKAGES=1 bash scripts/setup.sh "$build" -DCMAKE_BUILD_TYPE=Release -DTARVEX_TESTS=OFF
work="${2:-$(mktemp -d)}"
mkdir -p "$work/corpus"
mapfile -t headers < <(find /usr/include -maxdepth 1 -name '*.h' -size +2k | sort)
for ((i = 0; i < 40; ++i)); do
    count=$((4 + i % 5))
    files=()
    for ((k = 0; k < count; ++k)); do
        files+=("$(basename "${headers[$(((i * 7 + k * 13) % ${#headers[@]}))]}")")
    done
    (cd /usr/include && zip -q -1 "$work/corpus/headers-$i.zip" "${files[@]}")
done
echo "corpus: 40 archives, $(du -bc "$work"/corpus/*.zip | tail -n 1 | cut -f1) bytes"

run() {
    local jobs="$1" folder="$work/jobs$1"
    rm -rf "$folder" && cp -r "$work/corpus" "$folder"
    local start end
    start=$(date +%s.%N)
    "$build/bin/tarvex-cli" -q --jobs "$jobs" --work-dir "$work/work$jobs" "$folder" >/dev/null
    end=$(date +%s.%N)
    python3 -c "print($end - $start)"
}
one=$(run 1)
two=$(run 2)
printf '| --jobs 1 | --jobs 2 | ratio |\n|---|---|---|\n| %.2f s | %.2f s | %.2f |\n' \
    "$one" "$two" "$(python3 -c "print($one / $two)")"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
