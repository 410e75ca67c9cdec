#!/usr/bin/env bash
# Installs the Debian packages Tarvex needs (only those missing), then
# configures and builds. Usage: scripts/setup.sh [build-dir] [extra cmake args...]
set -euo pipefail
cd "$(dirname "$0")/.."

# What building and running need.
packages=(cmake ninja-build g++ pkg-config zlib1g-dev libdeflate-dev libzopfli-dev libjpeg62-turbo-dev libpng-dev
          qt6-base-dev qt6-l10n-tools qt6-translations-l10n python3 7zip zip)
# What the tests, the fuzz targets and the package check need besides
# (scripts/test.sh sets TARVEX_TEST_PACKAGES=1).
if [[ "${TARVEX_TEST_PACKAGES:-0}" == 1 ]]; then
    packages+=(libgtest-dev libgmock-dev unzip clang libclang-rt-14-dev advancecomp
               xvfb xauth fonts-wqy-microhei dpkg-dev man-db lintian parallel acl
               openjdk-17-jdk-headless epubcheck zipalign python3-pip locales-all
               gzip pigz tabix pngcheck optipng imagemagick libgs-common
               libjpeg-turbo-progs gnupg zopfli tmux)
fi
missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" \
        || missing+=("$package")
done
if ((${#missing[@]})); then
    echo "Installing: ${missing[*]}"
    SUDO=""
    [[ $(id -u) -ne 0 ]] && SUDO="sudo"
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}" >/dev/null
fi

build_dir="${1:-build}"
shift || true
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
cmake --build "$build_dir"
