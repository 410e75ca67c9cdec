#!/usr/bin/env bash
# Tarvex's deep mode against its default, advzip -z -4, and zopflipng on
# every PNG entry followed by advzip -z -4, on the corpus of real archives
# from Debian packages (bench/build_corpus.sh), all in one run: totals,
# ratios to advzip -z -4, wall and CPU seconds (children included), totals
# per kind of archive, and for the deep mode where its bytes came from (per
# kind of entry: ZIP, GZ, PNG, JPEG). Afterwards every archive of the deep
# run must hold what the original holds, entry by entry by kind
# (tests/deep/deepcheck.py same), and every archive of the default run
# every entry byte for byte (deepcheck.py bytes).
# Usage: bench/deep_bench.sh [work-dir] [corpus-dir]
# TARVEX_BASE=FILE names a tarvex-cli built without the deep mode: its
# default run (tarvex-base) must give every archive byte for byte as the
# default run of this build does.
# BENCH_ONLY="NAME..." runs only those of tarvex-default, tarvex-deep,
# advzip-z4, zopflipng-advzip-z4 and tarvex-base again, keeping the others'
# results.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
work="${1:-/var/tmp/tarvex-deep-bench}"
corpus="${2:-/var/tmp/tarvex-corpus}"
# The build (TARVEX_BUILD), the installation and the timed runs.
source "$root/bench/common.sh"
bash "$root/bench/build_corpus.sh" "$corpus"
command -v zopflipng >/dev/null || DEBIAN_FRONTEND=noninteractive apt-get install -y -qq zopfli >/dev/null
mkdir -p "$work"
cd "$work"
tools=(tarvex-default tarvex-deep advzip-z4 zopflipng-advzip-z4)
[[ -z "${TARVEX_BASE:-}" ]] || tools+=(tarvex-base)
only=${BENCH_ONLY:-${tools[*]}}
rm -rf install-*
touch times.txt
for tool in $only; do
    rm -rf "out-$tool"
    sed -i "/^$tool /d" times.txt
done

ini="$root/resources/tarvex.ini"
tarvex_install tarvex-default "$ini"
sed 's/^DEEP = .*/DEEP = 1/' "$ini" > deep.ini
grep -q '^DEEP = 1' deep.ini || echo 'DEEP = 1' >> deep.ini
tarvex_install tarvex-deep deep.ini
if [[ -n "${TARVEX_BASE:-}" ]]; then
    tarvex_install tarvex-base "$ini"
    cp "$TARVEX_BASE" install-tarvex-base/tarvex-cli
fi
zopflipng_advzip() {
    /usr/bin/python3 "$root/bench/zopflipng_zip.py" "$1" && advzip -q -z -4 "$1"
}
export -f zopflipng_advzip
export root

wanted() { [[ " $only " == *" $1 "* ]]; }
uptime >> load.txt
wanted tarvex-default && tarvex_run tarvex-default --json
wanted tarvex-deep && tarvex_run tarvex-deep --json
wanted advzip-z4 && each advzip-z4 advzip -q -z -4
wanted zopflipng-advzip-z4 && each zopflipng-advzip-z4 zopflipng_advzip
wanted tarvex-base && tarvex_run tarvex-base --json
uptime >> load.txt

# What the runs left must hold what the originals hold.
: > check.txt
: > changed.tmp
for original in "$corpus"/originals/*/*; do
    [[ -d out-tarvex-default && -d out-tarvex-deep ]] || break
    key=${original#"$corpus/originals/"}
    name=$key; [[ $name == *.zip ]] || name=$name.zip
    python3 "$root/tests/deep/deepcheck.py" bytes "$original" "out-tarvex-default/$name" >/dev/null ||
        echo "DEFAULT CHANGED CONTENT: $key" >> check.txt
    [[ ! -d out-tarvex-base ]] || cmp -s "out-tarvex-base/$name" "out-tarvex-default/$name" ||
        echo "DEFAULT NOT AS BEFORE: $key" >> check.txt
    python3 "$root/tests/deep/deepcheck.py" same "$original" "out-tarvex-deep/$name" > same.tmp ||
        { echo "DEEP CONTENT DIFFERS: $key"; sed 's/^/    /' same.tmp; } >> check.txt
    python3 "$root/tests/deep/deepcheck.py" changed "out-tarvex-default/$name" "out-tarvex-deep/$name" |
        sed "s|^|$key |" >> changed.tmp || echo "UNREADABLE: $key" >> check.txt
done
mv changed.tmp changed.txt
rm -f same.tmp
/usr/bin/python3 "$root/bench/deep_report.py" "$work" "$corpus"
