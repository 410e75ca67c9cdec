#!/usr/bin/env bash
# Builds tarvex-cli and runs the safety trials (crashes, faults, hostile archives, tiny
# hostile files: memory and time bounded by what they decode to); figures are printed at the end.
# Usage: tests/robustness/run.sh [crash-trials] [seed]   (as root: mounts a tmpfs)
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
TARVEX_TEST_PACKAGES=1 bash "$root/scripts/setup.sh" build -DTARVEX_TESTS=OFF >/dev/null
python3 "$root/tests/robustness/trials.py" --cli "$root/build/bin/tarvex-cli" \
    --odd "$root/tests/data/odd" --crash-trials "${1:-200}" --seed "${2:-1}"
