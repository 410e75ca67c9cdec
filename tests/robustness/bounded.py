#!/usr/bin/env python3
"""Bounded work: an archive holding 1 GiB of zeros among ordinary ones.

Runs tarvex-cli with the bundled settings (resources/tarvex.ini, as shipped)
twice: once on the ordinary archives alone, to learn their time, and once on
the same archives with the bomb among them. The second run must end within
the bundled PACKER-TIMEOUT plus the ordinary archives' time (and a margin for
the bomb's own quick steps: unpacking 1 GiB and the candidates that finish);
every ordinary archive must be done with the same files, the bomb replaced by
an archive with the same content or left byte for byte, no packer left
running and the scratch folders gone.

Usage: tests/robustness/bounded.py --cli build/bin/tarvex-cli [--margin 300]
    [--limit SECONDS] [--quick]
(about the bundled limit plus a few minutes on two cores). --limit puts
another PACKER-TIMEOUT into the bundled settings, --quick takes small made-up
archives as the ordinary ones: for a loaded machine or a quick look.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import zipfile
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import hostile  # noqa: E402
from trials import Install, files_of, make_real_corpus, small_archive  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def bundled_settings():
    with open(os.path.join(ROOT, "resources", "tarvex.ini")) as f:
        text = f.read()
    # The file as shipped, section line and all; Install adds its own.
    return text.replace("[TARVEX]\n", "", 1)


def bundled_limit(settings):
    match = re.search(r"^PACKER-TIMEOUT = (\d+)$", settings, re.M)
    return int(match.group(1)) if match else 0


def streamed_crcs(path):
    """{name: (crc, size)} read in slices, so 1 GiB never sits in memory."""
    try:
        with zipfile.ZipFile(path) as archive:
            result = {}
            for info in archive.infolist():
                crc, size = 0, 0
                with archive.open(info) as entry:
                    while chunk := entry.read(1 << 22):
                        crc = zlib.crc32(chunk, crc)
                        size += len(chunk)
                result[info.filename] = (crc, size)
            return result
    except Exception:  # noqa: BLE001 - any failure means "cannot be read"
        return None


def processes_in(folder):
    """Processes whose working directory lies in `folder` (packers run there)."""
    found = []
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            if os.readlink(f"/proc/{pid}/cwd").startswith(folder):
                found.append(int(pid))
        except OSError:
            pass
    return found


def timed_run(install, folder):
    start = time.monotonic()
    rc, out = install.run(folder, timeout=24 * 3600)
    return rc, out, time.monotonic() - start


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cli", required=True)
    parser.add_argument("--margin", type=float, default=300,
                        help="seconds allowed for the bomb's unpacking and quick candidates")
    parser.add_argument("--limit", type=int, default=0,
                        help="a PACKER-TIMEOUT other than the bundled one")
    parser.add_argument("--quick", action="store_true",
                        help="small made-up archives as the ordinary ones")
    options = parser.parse_args()
    settings = bundled_settings()
    if options.limit:
        settings = re.sub(r"^PACKER-TIMEOUT = \d+$", f"PACKER-TIMEOUT = {options.limit}",
                          settings, flags=re.M)
    limit = bundled_limit(settings)
    if limit == 0:
        print("the bundled settings set no PACKER-TIMEOUT")
        return 1
    work = tempfile.mkdtemp(prefix="tarvex-bounded-", dir="/var/tmp")
    failures = []
    try:
        pristine = os.path.join(work, "pristine")
        if options.quick:
            os.makedirs(pristine)
            names = [os.path.basename(small_archive(pristine, f"small{i}.zip", 3000 * (i + 1)))
                     for i in range(3)]
        else:
            names = make_real_corpus(pristine)
        ordinary = os.path.join(work, "ordinary")
        shutil.copytree(pristine, ordinary)
        install = Install(os.path.join(work, "install"), os.path.abspath(options.cli), settings)
        rc, out, alone = timed_run(install, ordinary)
        print(f"ordinary archives alone: {len(names)} in {alone:.1f} s (exit {rc})", flush=True)

        mixed = os.path.join(work, "mixed")
        shutil.copytree(pristine, mixed)
        bomb = os.path.join(mixed, "zeros-1gib.zip")
        hostile.bomb(bomb)
        bomb_bytes = open(bomb, "rb").read()
        bomb_files = streamed_crcs(bomb)
        print(f"bomb: {len(bomb_bytes):,} bytes holding {1 << 30:,}; limit {limit} s",
              flush=True)
        rc, out, mixed_time = timed_run(install, mixed)
        allowed = limit + alone + options.margin
        print(f"mixed run: {mixed_time:.1f} s (allowed {allowed:.0f} s), exit {rc}", flush=True)
        if mixed_time > allowed:
            failures.append(f"the run took {mixed_time:.0f} s, more than {allowed:.0f} s")

        rows = {line.split("\t")[2]: line.split("\t")[0] for line in out.splitlines()
                if line.count("\t") == 2}
        for name in names:
            path = os.path.join(mixed, name)
            original = files_of(os.path.join(pristine, name))
            status = rows.get(path, "no row")
            same = files_of(path) == original
            print(f"  {name}: {status}, files {'the same' if same else 'DIFFERENT'}")
            if status != "done" or not same:
                failures.append(f"{name}: {status}, same files: {same}")

        status = rows.get(bomb, "no row")
        now = open(bomb, "rb").read()
        if now == bomb_bytes:
            verdict = "left byte for byte"
        elif streamed_crcs(bomb) == bomb_files:
            verdict = f"replaced, same content ({len(now):,} bytes)"
        else:
            verdict = "DAMAGED"
            failures.append("the bomb was damaged")
        print(f"  bomb: {status}, {verdict}")

        log = open(os.path.join(install.folder, "tarvex.log"), encoding="utf-8").read()
        ended = [line for line in log.splitlines() if line.startswith("超时: " + bomb)]
        for line in ended:
            print("  log: " + line)
        left = processes_in(install.folder) + processes_in(mixed)
        scratch = install.scratch_left()
        print(f"processes left: {len(left)}, scratch folders left: {scratch}")
        if left or scratch:
            failures.append(f"left behind: processes {left}, scratch {scratch}")
    finally:
        subprocess.run(["chmod", "-R", "u+rwx", work], capture_output=True)
        shutil.rmtree(work, ignore_errors=True)
    for failure in failures:
        print("FAILURE: " + failure)
    print("\nbounded-work trial " + ("failed" if failures else "passed"))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
