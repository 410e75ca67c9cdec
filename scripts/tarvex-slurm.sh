#!/usr/bin/env bash
# The same sharding as scripts/tarvex-parallel.sh as a Slurm job array. First
# list the archives on a file system every node sees, then submit:
#
#   find /data -type f -iname '*.zip' -print0 > archives.list
#   sbatch --array=0-15 scripts/tarvex-slurm.sh archives.list reports/
#   # when the array has ended:
#   cat reports/part-*.jsonl > tarvex-report.jsonl
#
# Task N of an array of M takes every M-th archive of the list, starting at
# the N-th, and runs tarvex-cli with a work folder of its own in the node's
# local scratch space; its JSON rows go to REPORTS/part-N.jsonl.
#SBATCH --job-name=tarvex
#SBATCH --cpus-per-task=2
#SBATCH --time=04:00:00
#SBATCH --output=tarvex-%A_%a.log
set -euo pipefail
list="$1"
reports="$2"
task=$((${SLURM_ARRAY_TASK_ID:?submit with sbatch --array} - ${SLURM_ARRAY_TASK_MIN:-0}))
count="${SLURM_ARRAY_TASK_COUNT:?submit with sbatch --array}"
mkdir -p "$reports"
# New and private (0700): a name another user could guess, or make first,
# would let that user steer the scratch folders.
work="$(mktemp -d "${TMPDIR:-/tmp}/tarvex-$SLURM_ARRAY_JOB_ID-$task.XXXXXX")"
trap 'rm -rf "$work"' EXIT
python3 -c '
import sys
items = [p for p in open(sys.argv[1], "rb").read().split(b"\0") if p]
task, count = int(sys.argv[2]), int(sys.argv[3])
sys.stdout.buffer.write(b"".join(p + b"\0" for p in items[task::count]))
' "$list" "$task" "$count" \
    | tarvex-cli -q --json --jobs "${SLURM_CPUS_PER_TASK:-1}" --work-dir "$work" --files-from - \
        >"$reports/part-$task.jsonl"
