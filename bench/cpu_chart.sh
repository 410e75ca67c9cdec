#!/usr/bin/env bash
# Draws the README's chart of bytes against processor time, one point per
# Tarvex preset and per peer, from the lead bench's totals
# (bench/lead_figures.tsv, copied from the run lead_report.py prints).
# Usage: bench/cpu_chart.sh [FIGURES.tsv] [CHART.png]   (needs gnuplot-nox)
set -euo pipefail
cd "$(dirname "$0")/.."
figures="${1:-bench/lead_figures.tsv}"
chart="${2:-docs/bytes_cpu_chart.png}"
command -v gnuplot >/dev/null || { echo "cpu_chart.sh: gnuplot is missing (apt-get install gnuplot-nox)" >&2; exit 2; }
data="$(mktemp)"
trap 'rm -f "$data"' EXIT
# Tarvex's points in one colour, the peers' in another; each label above its
# point, Tarvex's below (the maximum, close to the default, lower still).
awk -F'\t' '!/^#/ && NF == 4 {
    tarvex = $1 ~ /^Tarvex/
    below = $1 ~ /maximum/ ? 0.0027 : tarvex ? 0.0013 : -0.0013
    print (tarvex ? 1 : 2) "\t" $4 "\t" $2 "\t\"" $1 "\"\t" $4 "\t" $2 - below
}' "$figures" > "$data"
gnuplot <<GNUPLOT
set terminal pngcairo size 760,440 font "DejaVu Sans,10"
set output "$chart"
set title "Total size against processor time, 30 real archives from Debian 12 packages"
set xlabel "processor seconds (user + system), log scale"
set ylabel "total size / total of advzip -z -4"
set logscale x
set xrange [0.4:400]
set yrange [0.994:1.03]
set grid lw 0.5 lc rgb "#cccccc"
set key off
set arrow from 0.4,1 to 400,1 nohead dt 2 lc rgb "gray"
plot "$data" using 2:(\$1 == 1 ? \$3 : 1/0) with points pt 7 ps 1.6 lc rgb "#c0392b", \
     "$data" using 2:(\$1 == 2 ? \$3 : 1/0) with points pt 5 ps 1.4 lc rgb "#2e6da4", \
     "$data" using 5:6:4 with labels font "DejaVu Sans,9"
GNUPLOT
echo "cpu_chart.sh: $chart"
