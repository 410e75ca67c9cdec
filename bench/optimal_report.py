#!/usr/bin/env python3
"""Report of bench/optimal_bench.sh: per kind of content the bytes and CPU
seconds of our optimal parser (opt), Zopfli at 8 and 15 iterations and
libdeflate level 12, their ratios to Zopfli, the entries where each is the
smallest alone, and whether the goal is met: Zopfli's bytes or fewer in at
most 0.2 of its CPU time.
Usage: optimal_report.py RESULTS.tsv"""
import collections
import sys

ENGINES = ["opt", "zop8", "zop15", "ld12"]


def main():
    totals = collections.OrderedDict()
    wins = collections.defaultdict(collections.Counter)
    failed = 0
    for line in open(sys.argv[1]):
        f = line.rstrip("\n").split("\t")
        if len(f) < 3 + 2 * len(ENGINES):
            continue
        kind, size = f[0], int(f[2])
        sizes = [int(f[3 + 2 * i]) for i in range(len(ENGINES))]
        seconds = [float(f[4 + 2 * i]) for i in range(len(ENGINES))]
        if min(sizes) < 0:
            failed += 1
            continue
        for group in (kind, "all"):
            t = totals.setdefault(group, {"files": 0, "bytes": 0, "out": [0] * 4, "cpu": [0.0] * 4})
            t["files"] += 1
            t["bytes"] += size
            for i in range(len(ENGINES)):
                t["out"][i] += sizes[i]
                t["cpu"][i] += seconds[i]
            best = min(sizes)
            if sizes.count(best) == 1:
                wins[group][ENGINES[sizes.index(best)]] += 1
    order = sorted((k for k in totals if k != "all")) + ["all"]
    print(f"{'kind':11} {'files':>5} {'content':>10} | " +
          " ".join(f"{e:>9}" for e in ENGINES) + " | " +
          " ".join(f"{e + ' s':>8}" for e in ENGINES) +
          " | opt/z8  opt/z15 | cpu/z8 cpu/z15 | sole smallest")
    for k in order:
        t = totals[k]
        o, c = t["out"], t["cpu"]
        print(f"{k:11} {t['files']:5} {t['bytes']:10} | " +
              " ".join(f"{x:9}" for x in o) + " | " + " ".join(f"{x:8.2f}" for x in c) +
              f" | {o[0] / o[1]:.4f} {o[0] / o[2]:.4f} | {c[0] / c[1]:.3f}  {c[0] / c[2]:.3f} | " +
              " ".join(f"{e} {wins[k][e]}" for e in ENGINES))
    t = totals["all"]
    for i, name in ((1, "Zopfli 8"), (2, "Zopfli 15")):
        met = t["out"][0] <= t["out"][i] and t["cpu"][0] <= 0.2 * t["cpu"][i]
        print(f"goal against {name}: {t['out'][0]} bytes vs {t['out'][i]}, "
              f"{t['cpu'][0]:.1f} CPU s vs {t['cpu'][i]:.1f} "
              f"({t['cpu'][0] / t['cpu'][i]:.3f}): {'met' if met else 'not met'}")
    if failed:
        print(f"{failed} entries had a stream that failed its check")


main()
