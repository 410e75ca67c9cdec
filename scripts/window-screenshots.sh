#!/usr/bin/env bash
# Draws the README's pictures of the window under Qt's offscreen platform
# (no display needed), in English and in Chinese: a run with an archive that
# fails, its reason under its row, and a run paused during the internal
# packing. They are saved as docs/window-{failed,paused}-{en,zh}.png.
# Usage: scripts/window-screenshots.sh [BUILD-FOLDER]   (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
[[ -f "$build/CMakeCache.txt" ]] || cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" --target window_screenshots
mkdir -p docs
# The Chinese pictures need a CJK font (fonts-wqy-microhei, as the set-up installs).
ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}" "$build/tests/window_screenshots" docs
