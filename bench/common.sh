# Sourced by the bench scripts (set `root` first): the release build they
# run, a private installation of Tarvex with given settings, and the fast
# and maximum settings that tarvex.ini describes.

# TARVEX_BUILD names a release build to use instead of making build-bench.
build="${TARVEX_BUILD:-$root/build-bench}"
[[ -n "${TARVEX_BUILD:-}" ]] ||
    TARVEX_TEST_PACKAGES=1 bash "$root/scripts/setup.sh" build-bench -DTARVEX_BENCH=ON -DTARVEX_TESTS=OFF -DTARVEX_GUI=OFF >/dev/null

# tarvex_install NAME INI: tarvex-cli and INI in install-NAME/, at the other
# tools' priority (on a busy machine nice 5 would count against Tarvex).
tarvex_install() {
    mkdir -p "install-$1"
    cp "$build/bin/tarvex-cli" "install-$1/"
    sed 's/^NOBEEP = 0/NOBEEP = 1/; s/^THREAD-PRIORITY = .*/THREAD-PRIORITY = NORMAL/' "$2" > "install-$1/tarvex.ini"
}

# settings_with INI MARK: INI with each "// MARK: KEY = VALUE" line of it
# replacing that key (or added), e.g. MARK FAST or MAXIMUM.
settings_with() {
    sed -n "s|^// $2: ||p" "$1" | /usr/bin/python3 -c '
import re, sys
ini, lines = open(sys.argv[1]).read().splitlines(), sys.stdin.read().splitlines()
for line in lines:
    key = line.split("=")[0].strip()
    hits = [i for i, l in enumerate(ini) if re.match(re.escape(key) + r"\s*=", l)]
    if hits:
        ini[hits[0]] = line
    else:
        ini.append(line)
print("\n".join(ini))' "$1"
}

# For the archive corpus (bench/build_corpus.sh; `corpus` set):
# timed NAME COMMAND...: fresh copies of every archive in out-NAME, then
# COMMAND; wall, user and system seconds of the whole run (children
# included) go to times.txt.
timed() {
    local name="$1"; shift
    rm -rf "out-$name" && cp -r "$corpus/originals" "out-$name"
    # Every tool sees the same names; ".zip" is added so that a Tarvex
    # without other archive endings takes them too.
    find "out-$name" -type f ! -name '*.zip' -exec mv {} {}.zip \;
    /usr/bin/time -f "$name %e %U %S" -a -o times.txt "$@"
}
each() { # each NAME COMMAND...: COMMAND ARCHIVE for every archive
    local name="$1"; shift
    timed "$name" bash -c 'for a in "$0"/*/*; do "$@" "$a"; done' "out-$name" "$@"
}
# tarvex_run NAME OPTIONS...: install-NAME's tarvex-cli -q OPTIONS over the
# copies, given the archives one by one; its output in stats-NAME.txt.
tarvex_run() {
    local name="$1"; shift
    timed "$name" bash -c 'out="$1"; shift; find "$0" -type f -print0 | sort -z | xargs -0 "$@" > "$out"' \
        "out-$name" "stats-$name.txt" "install-$name/tarvex-cli" -q "$@"
}
