#!/usr/bin/env bash
# Archive operations against unzip and cp on the same archives, as ratios.
# Usage: bench/archive_bench.sh [work-dir]   (needs about 5 GB of free disk)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
TARVEX_TEST_PACKAGES=1 bash "$root/scripts/setup.sh" build-bench -DTARVEX_BENCH=ON -DTARVEX_TESTS=OFF -DTARVEX_GUI=OFF >/dev/null
bench="$root/build-bench/bench/archive_bench"
work="${1:-$(mktemp -d)}"
mkdir -p "$work"
cd "$work"

now() { date +%s.%N; }
elapsed() { python3 -c "import sys; print(f'{float(sys.argv[2]) - float(sys.argv[1]):.3f}')" "$@"; }
ratio() { python3 -c "import sys; print(f'{float(sys.argv[1]) / max(float(sys.argv[2]), 1e-9):.2f}')" "$@"; }

# A corpus of real text and binaries from the system, about 200 MB unpacked.
if [[ ! -f corpus.zip ]]; then
    rm -rf corpus && mkdir corpus
    cp -r /usr/include corpus/include 2>/dev/null || true
    cp -r /usr/share/doc corpus/doc 2>/dev/null || true
    cp /usr/bin/* corpus/ 2>/dev/null || true
    (cd corpus && zip -q -r -6 ../corpus.zip .)
fi
# 100,000 small entries.
[[ -f many.zip ]] || python3 - <<'PY'
import zipfile
with zipfile.ZipFile("many.zip", "w", zipfile.ZIP_DEFLATED) as z:
    for i in range(100000):
        z.writestr(f"d{i // 1000}/f{i}.txt", f"entry {i}\n" * 3)
PY
# 2 GB of incompressible data, stored.
if [[ ! -f big.zip ]]; then
    head -c 2000000000 /dev/urandom > big.bin
    zip -q -0 big.zip big.bin && rm big.bin
fi

echo "| measure | Tarvex | reference | ratio | target |"
echo "|---|---|---|---|---|"
t_ours=$("$bench" time-test corpus.zip)
s=$(now); unzip -tq corpus.zip >/dev/null; t_ref=$(elapsed "$s" "$(now)")
echo "| TestArchive vs unzip -t | ${t_ours}s | ${t_ref}s | $(ratio "$t_ours" "$t_ref") | ≤ 1.2 |"

rm -rf x1 x2 && mkdir x1 x2
t_ours=$("$bench" time-extract corpus.zip x1)
s=$(now); unzip -o -q corpus.zip -d x2; t_ref=$(elapsed "$s" "$(now)")
echo "| extraction vs unzip -o -q | ${t_ours}s | ${t_ref}s | $(ratio "$t_ours" "$t_ref") | ≤ 1.2 |"
rm -rf x1 x2

sync
read -r t_ours mem_before mem_peak < <("$bench" assemble big.zip assembled.zip)
s=$(now); cp big.zip copied.zip; sync copied.zip; t_ref=$(elapsed "$s" "$(now)")
echo "| assembly of 2 GB vs cp + sync | ${t_ours}s | ${t_ref}s | $(ratio "$t_ours" "$t_ref") | ≤ 1.5 |"
echo "| peak memory assembling 2 GB | $((mem_peak / 1024)) MB | | | < 64 MB |"
rm -f assembled.zip copied.zip

t_ours=$("$bench" time-list many.zip)
echo "| listing 100,000 entries | ${t_ours}s | | | < 0.5 s |"
