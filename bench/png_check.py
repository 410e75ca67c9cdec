#!/usr/bin/env python3
"""The PNG bench's table and content check. For each tool's folder
out-TOOL: the total bytes, the ratio to advdef -z -4, wall and CPU seconds
(from times.txt), and per file whether every frame shows the same 16-bit
RGBA pixels as the original (tests/support/pngdecode.py, apart from libpng
and from Tarvex; for an animated PNG each frame on its own), whether a
chunk was dropped (and its bytes), changed or its pixel format changed.
Usage: png_check.py ORIGINALS TIMES TOOL..."""
import multiprocessing
import os
import sys

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(root, "tests", "support"))
import pngdecode  # noqa: E402

IMAGE = (b"IDAT", b"fdAT")


def check(pair):
    original, new = pair
    old_data, new_data = open(original, "rb").read(), open(new, "rb").read()
    if old_data == new_data:
        return "same bytes", 0, False
    try:
        before = pngdecode.chunks(old_data)
    except Exception:
        return "original unreadable, changed", 0, False
    try:
        after = pngdecode.chunks(new_data)
        old_frames, new_frames = pngdecode.frames(old_data), pngdecode.frames(new_data)
        pixels = "same pixels" if old_frames == new_frames else "OTHER PIXELS"
    except Exception:
        old_frames, pixels = None, "UNREADABLE"
    kept = [c[2] for c in after if c[0] not in IMAGE]
    dropped = 0
    changed = False
    for kind, body, whole in before:
        if kind in IMAGE or kind == b"IEND":
            continue
        if whole in kept:
            kept.remove(whole)
        elif kind not in (b"IHDR", b"PLTE", b"tRNS", b"bKGD", b"sBIT", b"hIST", b"sPLT") and \
                kind not in [c[0] for c in after]:
            dropped += len(whole)
        else:
            changed = True
    return pixels, dropped, changed


def main():
    originals, times_file = sys.argv[1], sys.argv[2]
    tools = [t for t in sys.argv[3:] if os.path.isdir("out-" + t)]
    times = {}
    for line in open(times_file):
        if len(line.split()) != 4:
            continue  # /usr/bin/time's note of a tool's exit status
        name, wall, user, system = line.split()
        times[name] = (float(wall), float(user) + float(system))
    names = sorted(os.listdir(originals))
    original_total = sum(os.path.getsize(os.path.join(originals, n)) for n in names)
    total = {t: sum(os.path.getsize(os.path.join("out-" + t, n)) for n in names) for t in tools}
    reference = total.get("advdef-z4", original_total)
    reference_cpu = times.get("advdef-z4", (1, 1))[1]
    print(f"{len(names)} PNG files, {original_total:,} bytes\n")
    print("| tool | total bytes | of original | of advdef -z -4 | wall s | CPU s | CPU of advdef -z -4 |"
          " same pixels | other pixels or unreadable | files with chunks dropped (bytes) | files with chunks rewritten |")
    print("|---|---|---|---|---|---|---|---|---|---|---|")
    with multiprocessing.Pool(3) as pool:
        for tool in tools:
            results = pool.map(check, [(os.path.join(originals, n), os.path.join("out-" + tool, n))
                                       for n in names])
            bad = [n for n, r in zip(names, results) if r[0] in ("OTHER PIXELS", "UNREADABLE")]
            same = sum(1 for r in results if r[0] in ("same pixels", "same bytes"))
            dropped_files = sum(1 for r in results if r[1] > 0)
            dropped_bytes = sum(r[1] for r in results)
            changed = sum(1 for r in results if r[2])
            wall, cpu = times.get(tool, (0, 0))
            print(f"| {tool} | {total[tool]:,} | {total[tool] / original_total:.4f} | "
                  f"{total[tool] / reference:.4f} | {wall:.1f} | {cpu:.1f} | {cpu / reference_cpu:.2f} | "
                  f"{same} | {len(bad)} | {dropped_files} ({dropped_bytes:,}) | {changed} |")
            for name in bad:
                print(f"    {tool}: {name}: other pixels or unreadable", file=sys.stderr)


main()
