#!/usr/bin/env bash
# Runs the window on the bundled example under Xvfb and saves a screenshot of
# it after the run as docs/screenshot.png.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh build
for tool in xwd convert Xvfb; do
    command -v "$tool" >/dev/null || apt-get install -y -qq x11-apps imagemagick xvfb >/dev/null
done
work="$(mktemp -d)"
trap 'kill "${app:-}" "${xvfb:-}" 2>/dev/null || true; rm -rf "$work"' EXIT
mkdir "$work/app" "$work/config"
cp build/bin/tarvex build/bin/tarvex.ini "$work/app/"
sed -i 's/^NOBEEP = 0/NOBEEP = 1/' "$work/app/tarvex.ini"
cp -r build/example "$work/"
mkdir -p "$work/config/Tarvex"
printf '[Windows]\nLeft=0\nTop=0\nRight=760\nBottom=240\nWidth0=470\nWidth1=110\nWidth2=150\n' \
    > "$work/config/Tarvex/Tarvex.conf"

Xvfb :77 -screen 0 760x240x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
sleep 1
DISPLAY=:77 XDG_CONFIG_HOME="$work/config" LANG=C.UTF-8 "$work/app/tarvex" "$work"/example/*.zip &
app=$!
for _ in $(seq 1 600); do
    grep -q -- '--------' "$work/app/tarvex.log" 2>/dev/null && break
    sleep 0.2
done
sleep 1
mkdir -p docs
DISPLAY=:77 xwd -root -silent | convert xwd:- docs/screenshot.png
echo "saved docs/screenshot.png"
