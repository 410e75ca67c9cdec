#!/usr/bin/env bash
# Builds the Debian packages (tarvex-cli, tarvex) from a Release build with
# Debian's hardening flags, checks them with lintian (no errors, no
# warnings), installs tarvex-cli alone (it must need no Qt) and runs it as an
# ordinary user on archives in that user's home; every archive is then
# checked against its original with Python's zipfile. Then the window's
# package is installed beside it. Needs root (apt-get, useradd, runuser).
# Usage: scripts/package-check.sh [build-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build-release}"
# Debian's hardening flags, as a package build would set them (CMake reads
# CXXFLAGS and LDFLAGS when it first configures a build folder).
eval "$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)"
export CXXFLAGS="$CXXFLAGS $CPPFLAGS"
rm -rf "$build"
bash scripts/setup.sh "$build" -DCMAKE_BUILD_TYPE=Release -DTARVEX_TESTS=OFF \
    -DCMAKE_INSTALL_PREFIX=/usr
(cd "$build" && cpack -G DEB >/dev/null)
# The packages carry the repository's version (cmake/Version.cmake).
cli_deb="$(ls "$build"/tarvex-cli_*_amd64.deb | head -1)"
gui_deb="$(ls "$build"/tarvex_*_amd64.deb | head -1)"
version="$(dpkg-deb -f "$cli_deb" Version)"
[[ "$(dpkg-deb -f "$gui_deb" Version)" == "$version" ]] || { echo "two versions"; exit 1; }
for deb in "$cli_deb" "$gui_deb"; do
    [[ -f "$deb" ]] || { echo "no $deb"; exit 1; }
    echo "== $(basename "$deb"): Depends: $(dpkg-deb -f "$deb" Depends)"
done
# lintian as a user would run it on a package: every error and warning fails.
lintian --fail-on error,warning --no-tag-display-limit "$cli_deb" "$gui_deb"
echo "== lintian: no errors, no warnings"

# The terminal program alone: nothing of Qt in what it needs or loads.
dpkg -r tarvex tarvex-cli >/dev/null 2>&1 || true
if dpkg-deb -f "$cli_deb" Depends | grep -qi 'qt'; then
    echo "tarvex-cli depends on Qt"; exit 1
fi
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$(realpath "$cli_deb")" >/dev/null
[[ ! -e /usr/bin/tarvex ]] || { echo "the window came with tarvex-cli"; exit 1; }
if ldd /usr/bin/tarvex-cli | grep -qi 'libQt'; then
    echo "tarvex-cli loads Qt"; exit 1
fi
echo "== tarvex-cli installed alone; it loads no Qt library"

user=tarvex-check
id "$user" >/dev/null 2>&1 || useradd --create-home --shell /bin/sh "$user"
home="$(getent passwd "$user" | cut -d: -f6)"
rm -rf "$home/archives" "$home/originals" "$home/.config/tarvex" "$home/.cache/tarvex" \
    "$home/.local/state/tarvex"
mkdir -p "$home/archives/more" "$home/originals"
cp "$build"/example/*.zip "$home/archives/"
# A few more from files every Debian system has, some stored, some fast.
(cd /usr/share/common-licenses && zip -q -0 "$home/archives/more/licenses-stored.zip" GPL-3 LGPL-3 \
    && zip -q -1 "$home/archives/more/licenses-fast.zip" Apache-2.0 GPL-2 Artistic)
cp -a "$home/archives/." "$home/originals/"
chown -R "$user": "$home/archives" "$home/originals"

as_user() { runuser -u "$user" -- env -i HOME="$home" PATH=/usr/bin:/bin LANG=C.UTF-8 "$@"; }
status=0
as_user tarvex-cli --jobs 2 --stats "$home/archives" || status=$?
echo "== tarvex-cli exit status $status"
[[ $status -eq 0 ]]
checked=0
while IFS= read -r -d '' original; do
    name="${original#"$home/originals/"}"
    python3 tests/support/zipcheck.py same "$home/archives/$name" "$original" \
        || { echo "changed content: $name"; exit 1; }
    [[ "$(stat -c %U "$home/archives/$name")" == "$user" ]] || { echo "owner lost: $name"; exit 1; }
    checked=$((checked + 1))
done < <(find "$home/originals" -name '*.zip' -print0)
echo "== $checked archives checked; sizes before and after:"
du -bs "$home/originals" "$home/archives"
[[ -f "$home/.config/tarvex/tarvex.ini" ]] || { echo "no settings made"; exit 1; }
[[ -s "$home/.local/state/tarvex/tarvex.log" ]] || { echo "no log"; exit 1; }
as_user tarvex-cli --version
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$(realpath "$gui_deb")" >/dev/null
as_user tarvex --version
as_user man -P cat tarvex-cli | grep -q -- '--files-from' || { echo "man tarvex-cli failed"; exit 1; }
as_user man -P cat tarvex.ini | grep -q -- "PACKER-TIMEOUT" || { echo "man tarvex.ini failed"; exit 1; }
[[ -f /usr/share/applications/tarvex.desktop && -f /usr/share/icons/hicolor/64x64/apps/tarvex.png ]]
echo "== package check passed"
