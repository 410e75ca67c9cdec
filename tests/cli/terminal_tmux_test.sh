#!/usr/bin/env bash
# tarvex-cli in a real terminal (tmux), 80 and 60 columns, English and
# Chinese: no line the program draws in place (the action lines and the
# bar) is wider than the terminal, also after it got narrower during the
# run, none is broken (every line is a row, a
# message, an action line, the bar or the total), and the progress moves
# while a slow packer program runs. Rows and messages name whole paths, as
# scripts and the user need them: longer than the terminal, they wrap as
# any program's output does, and must still be whole.
# Usage: terminal_tmux_test.sh TARVEX_CLI
set -euo pipefail
cli="$1"
work="$(mktemp -d)"
socket="$work/tmux.sock"
trap 'tmux -S "$socket" kill-server 2>/dev/null || true; rm -rf "$work"' EXIT

mkdir -p "$work/program"
cp "$cli" "$work/program/tarvex-cli"
# A packer that holds on for a while before it packs, so that the progress
# must move by time; it marks that it runs.
cat > "$work/program/slowzip" <<'PACKER'
#!/bin/sh
touch "$(dirname "$0")/running"
sleep 4
rm -f "$(dirname "$0")/running"
exec zip "$@"
PACKER
chmod 755 "$work/program/slowzip"
cat > "$work/program/tarvex.ini" <<'INI'
[TARVEX]
PACKER-EXE-1 = slowzip
PACKER-CMD-1 = -9 -X -r -q %1 %2
INTERN-LIBDEFLATE = 1
LOGFILE = 0
NOBEEP = 1
INI

# Long names, Chinese ones among them, so that every action line must be cut.
deep="$work/数据/很长的文件夹名字很长的文件夹名字/another-rather-long-folder-name-for-the-test"
mkdir -p "$deep/src"
python3 - "$deep/src" <<'PY'
import os, sys
for i in range(40):
    with open(os.path.join(sys.argv[1], "f%02d.txt" % i), "w") as f:
        f.write(("line %d of some text that packs well\n" % i) * 400)
PY
for name in "第一个压缩包-with-a-long-name.zip" "second-archive-with-an-even-longer-name.zip"; do
    (cd "$deep/src" && zip -q -1 -r "$deep/$name" .)
done
cp "$work/program/tarvex.ini" "$work/ini.orig"

failures=0
fail() {
    echo "FAIL ($1): $2"
    failures=$((failures + 1))
}

# The columns of a line, wide characters two.
width() {
    python3 -c '
import sys, unicodedata
for line in sys.stdin.read().split("\n"):
    print(sum(2 if unicodedata.east_asian_width(c) in "WF" else 1 for c in line))'
}

known='^(done|error|skipped-[a-z]+|not-started)[[:space:]]+[0-9]+[[:space:]]+/'
known+='|^\[[# ]+\] [0-9]+/[0-9]+ '
known+='|^(Extracting|Packing internally|External packing \([0-9]+ of [0-9]+\)|Analysing|Updating|Deep packing): '
known+='|^(解压缩文件|内部压缩文件|外部压缩|分析文件|更新文件|深度压缩文件)'
known+='|^tarvex-cli: |^(You saved|你总共)|^EXIT=[0-9]+$|^$'

for locale in C.UTF-8 zh_CN.UTF-8; do
    for columns in 80 60; do
        case="$locale/$columns"
        for name in "$deep"/*.zip; do
            (cd "$deep/src" && rm -f "$name" && zip -q -1 -r "$name" .)
        done
        rm -f "$work/program/running"
        tmux -S "$socket" -f /dev/null new-session -d -x "$columns" -y 30 -s run \
            "env LC_ALL=$locale HOME=$work $work/program/tarvex-cli -j1 $deep/*.zip; echo EXIT=\$?; sleep 600"
        percents=()
        seenRunning=0
        width_now="$columns"
        settle=0
        for _ in $(seq 1 300); do
            screen="$(tmux -S "$socket" capture-pane -p -J -t run)"
            # -J joins what the terminal wrapped: a wrapped line shows here.
            drawn="$(grep -vE '^(done|error|skipped-[a-z]+|not-started)[[:space:]]|^tarvex-cli: ' <<<"$screen" || true)"
            if ((settle > 0)); then
                settle=$((settle - 1)) # the lines drawn before the resize are redrawn
            else
                while read -r w; do
                    ((w < width_now)) || fail "$case" "a status line of $w columns (of $width_now)"
                done < <(printf '%s\n' "$drawn" | width)
            fi
            while IFS= read -r line; do
                [[ "$line" =~ $known ]] || fail "$case" "broken line: '$line'"
            done <<<"$screen"
            if [[ -e "$work/program/running" ]]; then
                # Once, while the packer runs: the terminal gets narrower.
                if ((seenRunning == 0)); then
                    width_now=$((columns - 12))
                    tmux -S "$socket" resize-window -t run -x "$width_now"
                    settle=5
                fi
                seenRunning=1
                percent="$(printf '%s\n' "$screen" | grep -oE '(Done|完成): [0-9]+%' | grep -oE '[0-9]+' | tail -1 || true)"
                [[ -n "$percent" ]] && percents+=("$percent")
            fi
            grep -q '^EXIT=' <<<"$screen" && break
            sleep 0.2
        done
        screen="$(tmux -S "$socket" capture-pane -p -J -t run)"
        grep -q '^EXIT=0$' <<<"$screen" || fail "$case" "the run did not end well: $screen"
        [[ "$(grep -c '^done' <<<"$screen")" == 2 ]] || fail "$case" "not two rows: $screen"
        ((seenRunning)) || fail "$case" "the slow packer was never seen at work"
        # While the packer ran, the percentage rose, not once but again and again.
        distinct="$(printf '%s\n' "${percents[@]:-}" | sort -un | wc -l)"
        first="${percents[0]:-0}"
        last=0
        ((${#percents[@]})) && last="${percents[${#percents[@]}-1]}"
        if ((distinct < 3 || last <= first)); then
            fail "$case" "the progress did not move while the packer ran: ${percents[*]:-none}"
        fi
        echo "$case: percentages while the packer ran: $(printf '%s\n' "${percents[@]:-}" | sort -un | tr '\n' ' ')"
        tmux -S "$socket" kill-server
    done
done
if ((failures)); then
    echo "$failures failed"
    exit 1
fi
echo "terminal test: 4 runs, no line too wide, none broken, the progress moving"
