#!/usr/bin/env bash
# Sets up, builds and runs tarvex-cli on a copy of the bundled example archives.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh build -DTARVEX_TESTS=OFF
work="$(mktemp -d)"
cp -r build/example "$work/"
echo "Example archives copied to $work/example:"
du -b "$work"/example/*.zip
./build/bin/tarvex-cli --stats "$work/example"
echo "After:"
du -b "$work"/example/*.zip
