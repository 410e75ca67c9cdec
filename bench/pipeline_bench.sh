#!/usr/bin/env bash
# Sizes Tarvex reaches against single tools on the same archives, and
# Tarvex's own overhead. Usage: bench/pipeline_bench.sh [work-dir]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
TARVEX_TEST_PACKAGES=1 bash "$root/scripts/setup.sh" build-bench -DTARVEX_BENCH=ON -DTARVEX_TESTS=OFF >/dev/null
work="${1:-$(mktemp -d)}"
mkdir -p "$work"
cd "$work"

now() { date +%s.%N; }
calc() { python3 -c "print(f'{$1:.3f}')"; }

# Real archives: headers, text, scripts and libraries, packed as people do.
if [[ ! -d originals ]]; then
    mkdir originals
    pack() { (cd "$2" && zip -q -r "$3" "$work/originals/$1" . || true); }
    pack include-c++.zip /usr/include/c++ -6
    pack include-qt.zip /usr/include/x86_64-linux-gnu/qt6/QtCore -1
    pack licenses.zip /usr/share/common-licenses -9
    pack python-email.zip /usr/lib/python3.11/email -6
    pack locales.zip /usr/share/i18n/locales -3
    (cd /usr/lib/x86_64-linux-gnu && zip -q -6 "$work/originals/libqt6core.zip" libQt6Core.so.6.*)
    (cd /usr/share/perl5 && 7zz a -tzip -mx=5 "$work/originals/perl.zip" . >/dev/null)
fi
total() { du -cb "$1"/*.zip | tail -1 | cut -f1; }

# Each tool alone, on a fresh copy.
run_tool() {
    local name="$1"; shift
    rm -rf "out-$name" && cp -r originals "out-$name"
    local start; start=$(now)
    for archive in "out-$name"/*.zip; do "$@" "$archive"; done
    echo "$name $(total "out-$name") $(calc "$(now) - $start")"
}
repack_with() {
    local archive="$1"; shift
    local tmp; tmp=$(mktemp -d)
    unzip -q "$archive" -d "$tmp/x"
    (cd "$tmp/x" && "$@" "$tmp/new.zip" >/dev/null)
    mv "$tmp/new.zip" "$archive"
    rm -rf "$tmp"
}
sevenzip() { repack_with "$1" 7zz a -tzip -mx=9 -mfb=258 -mpass=15 -r; }
zip9() { repack_with "$1" sh -c 'zip -q -9 -X -r "$0" .'; }
advzip4() { advzip -q -z -4 "$1"; }
advzip3() { advzip -q -z -3 "$1"; }

# Tarvex from a private installation with the default settings.
tarvex_run() {
    local name="$1" ini="$2"
    rm -rf "install-$name" && mkdir "install-$name"
    cp "$root/build-bench/bin/tarvex-cli" "install-$name/"
    cp "$ini" "install-$name/tarvex.ini"
    sed -i 's/^LOGFILE = 1/LOGFILE = 0/; s/^NOBEEP = 0/NOBEEP = 1/' "install-$name/tarvex.ini"
    rm -rf "out-$name" && cp -r originals "out-$name"
    local start; start=$(now)
    "install-$name/tarvex-cli" -q --stats "out-$name" > "stats-$name.txt"
    echo "$name $(total "out-$name") $(calc "$(now) - $start")"
}

# Only the built-in candidates: no packer program at all.
builtin_ini() {
    printf '[TARVEX]\nINTERN-LIBDEFLATE = 1\nINTERN-ZOPFLI = 1\nZOPFLI-ITERATIONS = %s\n' "$1"
    printf 'ENGINE-THREADS = %s\nWORK-RECURSIVE = 1\nNOBEEP = 1\n' "$2"
}
sed 's/^INTERN-ZOPFLI = 1/INTERN-ZOPFLI = 0/' "$root/resources/tarvex.ini" > no-zopfli.ini
builtin_ini 10 0 > builtin.ini
builtin_ini 10 1 > builtin-1thread.ini
builtin_ini 10 2 > builtin-2threads.ini

results=()
results+=("original $(total originals) 0")
results+=("$(tarvex_run tarvex-builtin builtin.ini)")
results+=("$(tarvex_run tarvex-default "$root/resources/tarvex.ini")")
results+=("$(tarvex_run tarvex-default-no-zopfli no-zopfli.ini)")
results+=("$(run_tool advzip-z4 advzip4)")
results+=("$(run_tool advzip-z3 advzip3)")
results+=("$(run_tool 7z-mpass15 sevenzip)")
results+=("$(run_tool zip-9 zip9)")

original=$(total originals)
advzip4=$(printf '%s\n' "${results[@]}" | awk '$1=="advzip-z4"{print $2}')
echo "| tool | total bytes | of original | of advzip -z -4 | wall s |"
echo "|---|---|---|---|---|"
for line in "${results[@]}"; do
    read -r name bytes seconds <<<"$line"
    echo "| $name | $bytes | $(calc "$bytes / $original") | $(calc "$bytes / $advzip4") | $seconds |"
done

# The built-in engines on 1 and on 2 threads.
read -r _ _ one < <(tarvex_run engines-1-thread builtin-1thread.ini)
read -r _ _ two < <(tarvex_run engines-2-threads builtin-2threads.ini)
echo
echo "Built-in candidates, wall time: 1 thread ${one}s, 2 threads ${two}s, speed-up $(calc "$one / $two")"

# Overhead: wall time minus the internal re-pack and the packers, against
# unzip -t of the same archives.
start=$(now); for a in originals/*.zip; do unzip -tq "$a" >/dev/null; done
unzip_t=$(calc "$(now) - $start")
read -r _ tarvex_wall < <(printf '%s\n' "${results[@]}" | awk '$1=="tarvex-default"{print $2, $3}')
packing=$(awk '$1=="INT" || $1=="LDF" || $1=="ZOP" || $1 ~ /^[0-9][0-9][0-9]$/ {s += $NF} END {print s}' stats-tarvex-default.txt)
echo
echo "Tarvex overhead: wall ${tarvex_wall}s - packing ${packing}s = $(calc "$tarvex_wall - $packing")s;" \
     "unzip -t ${unzip_t}s; ratio $(calc "($tarvex_wall - $packing) / $unzip_t") (target < 3)"
