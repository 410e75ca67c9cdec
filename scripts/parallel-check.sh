#!/usr/bin/env bash
# Runs scripts/tarvex-parallel.sh on this machine (":" as the only login,
# three job slots, two archives per call) over a folder of archives and
# checks every archive against its original and the report's rows.
# Usage: scripts/parallel-check.sh [tarvex-cli]   (default: build-release/bin/tarvex-cli)
set -euo pipefail
cd "$(dirname "$0")/.."
cli="$(realpath "${1:-build-release/bin/tarvex-cli}")"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/corpus/a" "$work/corpus/b c" "$work/originals"
cp "$(dirname "$cli")"/../example/*.zip "$work/corpus/a/"
n=0
for file in /usr/share/common-licenses/*; do
    n=$((n + 1))
    (cd "$(dirname "$file")" && zip -q -1 "$work/corpus/b c/licence $n.zip" "$(basename "$file")")
    ((n < 8)) || break
done
cp -a "$work/corpus/." "$work/originals/"
echo ":" >"$work/logins"
TMPDIR="$work" bash scripts/tarvex-parallel.sh -S "$work/logins" -j 3 -n 2 -o "$work/report.jsonl" \
    -c "$cli" "$work/corpus"
count=0
while IFS= read -r -d '' original; do
    name="${original#"$work/originals/"}"
    python3 tests/support/zipcheck.py same "$work/corpus/$name" "$original" \
        || { echo "changed content: $name"; exit 1; }
    count=$((count + 1))
done < <(find "$work/originals" -name '*.zip' -print0)
python3 - "$work/report.jsonl" "$count" <<'PYTHON'
import json, sys
rows = [json.loads(line) for line in open(sys.argv[1], encoding="utf-8")]
assert len(rows) == int(sys.argv[2]), (len(rows), sys.argv[2])
assert len({r["path"] for r in rows}) == len(rows)
assert all(r["status"] == "done" for r in rows), rows
PYTHON
# Each job made a private work folder of its own and removed it after.
if compgen -G "$work/tarvex-slot-*" >/dev/null; then
    echo "work folders left: $(ls -d "$work"/tarvex-slot-*)"
    exit 1
fi
echo "== parallel check passed: $count archives"
