#!/usr/bin/env bash
# Runs the window on the bundled example under Xvfb, once in English and once
# in Chinese, and saves a screenshot of each after its run as
# docs/screenshot-en.png and docs/screenshot-zh.png.
set -euo pipefail
cd "$(dirname "$0")/.."
TARVEX_TEST_PACKAGES=1 bash scripts/setup.sh build
missing=()
for package in x11-apps imagemagick xvfb; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" \
        || missing+=("$package")
done
if ((${#missing[@]})); then
    SUDO=""
    [[ $(id -u) -ne 0 ]] && SUDO="sudo"
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}" >/dev/null
fi
work="$(mktemp -d)"
trap 'kill "${app:-}" "${xvfb:-}" 2>/dev/null || true; rm -rf "$work"' EXIT
mkdir "$work/app" "$work/config"
cp build/bin/tarvex build/bin/tarvex.ini "$work/app/"
sed -i 's/^NOBEEP = 0/NOBEEP = 1/' "$work/app/tarvex.ini"

Xvfb :77 -screen 0 760x240x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
sleep 1
mkdir -p docs

# shot FILE LOCALE: a run on a fresh copy of the example under LOCALE's
# messages, then the picture of the screen.
shot() {
    rm -rf "$work/example" "$work/app/tarvex.log" "$work/config/Tarvex"
    cp -r build/example "$work/"
    mkdir -p "$work/config/Tarvex"
    printf '[Windows]\nLeft=0\nTop=0\nRight=760\nBottom=240\nWidth0=470\nWidth1=110\nWidth2=150\n' \
        > "$work/config/Tarvex/Tarvex.conf"
    env -u LC_ALL -u LANGUAGE DISPLAY=:77 XDG_CONFIG_HOME="$work/config" LANG=C.UTF-8 \
        LC_MESSAGES="$2" "$work/app/tarvex" "$work"/example/*.zip &
    app=$!
    for _ in $(seq 1 600); do
        grep -q -- '--------' "$work/app/tarvex.log" 2>/dev/null && break
        sleep 0.2
    done
    sleep 1
    DISPLAY=:77 xwd -root -silent | convert xwd:- "docs/$1"
    kill "$app"
    wait "$app" 2>/dev/null || true
    echo "saved docs/$1"
}
shot screenshot-en.png en_GB.UTF-8
shot screenshot-zh.png zh_CN.UTF-8
