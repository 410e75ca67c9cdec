#!/usr/bin/env bash
# Shards the archives under the given folders over machines with GNU parallel
# and collects every archive's JSON row into one report.
#
#   scripts/tarvex-parallel.sh [-S SSHLOGINFILE] [-j SLOTS] [-n PER-JOB] [-o REPORT]
#                              [-c TARVEX-CLI] [--] FOLDER|ARCHIVE...
#
# SSHLOGINFILE lists the machines, one GNU parallel login a line (":" is this
# machine; "4/user@host" runs 4 slots there). Every machine must see the
# archives under the same paths (a shared file system) and have tarvex-cli.
# Each job makes a work folder of its own, private (mktemp -d: new, 0700),
# $TMPDIR/tarvex-slot-N.XXXXXX, and removes it after. Each
# tarvex-cli call takes PER-JOB archives (default 8) with --jobs 1: the slots
# are the parallelism. The report (default tarvex-report.jsonl) holds one JSON
# object per archive; a summary goes to standard error. Exit status 1 when an
# archive failed.
set -euo pipefail
logins=""
slots=""
per_job=8
report=tarvex-report.jsonl
cli=tarvex-cli
while getopts "S:j:n:o:c:" option; do
    case "$option" in
    S) logins="$OPTARG" ;;
    j) slots="$OPTARG" ;;
    n) per_job="$OPTARG" ;;
    o) report="$OPTARG" ;;
    c) cli="$OPTARG" ;;
    *) sed -n '2,17s/^# \{0,1\}//p' "$0" >&2; exit 2 ;;
    esac
done
shift $((OPTIND - 1))
(($#)) || { sed -n '2,17s/^# \{0,1\}//p' "$0" >&2; exit 2; }

args=(-0 --will-cite --halt never -n "$per_job")
[[ -n "$logins" ]] && args+=(--sshloginfile "$logins")
[[ -n "$slots" ]] && args+=(-j "$slots")
# A name another user could guess (or make first, or swap) would let that
# user steer the scratch folders: each job's work folder is made new and
# private on the machine that runs it ({%} is the job slot, for the name).
command="w=\$(mktemp -d \"\${TMPDIR:-/tmp}/tarvex-slot-{%}.XXXXXX\") || exit 2
$(printf '%q' "$cli") -q --json --jobs 1 --work-dir \"\$w\" -- {}
s=\$?; rm -rf \"\$w\"; exit \$s"
status=0
find "$@" -type f \( -iname '*.zip' -o -iname '*.jar' \) -print0 \
    | parallel "${args[@]}" "$command" >"$report" || status=$?

python3 - "$report" >&2 <<'PYTHON'
import json, sys
rows = [json.loads(line) for line in open(sys.argv[1], encoding="utf-8", errors="surrogateescape")]
failed = [r for r in rows if r["status"] == "error"]
before = sum(r["bytes_before"] for r in rows)
after = sum(r["bytes_after"] for r in rows)
print(f"{len(rows)} archives, {len(failed)} failed, {before} bytes before, {after} after, "
      f"{before - after} saved")
for r in failed:
    print("failed:", r["path"], "-", r.get("message", ""))
PYTHON
exit $((status != 0))
