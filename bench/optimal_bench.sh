#!/usr/bin/env bash
# Our optimal parser alone against Zopfli (as the Zopfli candidate runs it)
# at 8 and 15 iterations and libdeflate level 12: every entry of the lead
# corpus (bench/build_corpus.sh) and every gzip and PNG content of the
# stream corpus (bench/build_stream_corpus.sh), each packed by each engine on
# one thread and checked by decoding. Report: bench/optimal_report.py.
# Usage: bench/optimal_bench.sh [work-dir] [lead-corpus] [stream-corpus]
# THREADS files are packed side by side (default 3); ITERATIONS sets the
# optimal parser's rounds (default 15).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
work="${1:-/var/tmp/tarvex-optimal-bench}"
lead="${2:-/var/tmp/tarvex-corpus}"
stream="${3:-/var/tmp/tarvex-stream-corpus}"
source "$root/bench/common.sh"
bash "$root/bench/build_corpus.sh" "$lead" >/dev/null
bash "$root/bench/build_stream_corpus.sh" "$stream"
mkdir -p "$work"
rm -rf "$work/contents"
python3 "$root/bench/optimal_contents.py" "$lead" "$stream" "$work/contents"
uptime > "$work/load.txt"
"$build/bench/optimal_bench" "$work/contents/list.txt" "${THREADS:-3}" "${ITERATIONS:-15}" \
    > "$work/results.tsv"
uptime >> "$work/load.txt"
python3 "$root/bench/optimal_report.py" "$work/results.tsv" | tee "$work/report.txt"
