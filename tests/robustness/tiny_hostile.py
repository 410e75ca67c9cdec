#!/usr/bin/env python3
"""Tiny hostile files: memory and time bounded by what they decode to.

- Half a megabyte that decodes to 500 MiB, as a PNG image (one grey row of
  32,767 pixels, 16,000 rows, all zeros) and as a gzip file, several copies
  of each run at once with -j at every processor under a stated memory
  budget (MEMORY-BUDGET): the process's peak resident size (/usr/bin/time,
  getrusage of its child) must stay within the budget and a margin for the program, and
  every file must be left byte for byte or replaced by one with the same
  content. A budget smaller than one file's need leaves the file with its
  reason instead.
- A gzip file of 100,000 members of 39 bytes must be done within a minute
  (a generous bound on the process, not a measure of speed), with the same
  content.

Usage: tests/robustness/tiny_hostile.py --cli build/bin/tarvex-cli
    [--copies 2] [--budget-mib 2048] [--members-timeout 60]
Also used by trials.py (memory_and_time_trials).
"""
import argparse
import gzip
import hashlib
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import zlib

DECODED = 500 << 20
PNG_WIDTH = 32767  # one filter byte and 32,767 grey pixels: 32 KiB a row
PNG_HEIGHT = DECODED // (PNG_WIDTH + 1)
# What the program itself holds beside the budget (its code, the C++
# runtime, thread stacks; under ASan its shadow and quarantine too).
PROGRAM_MARGIN_MIB = 768


def png_chunk(kind, data):
    return (struct.pack(">I", len(data)) + kind + data +
            struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))


def png_bomb(path):
    """A valid 8-bit grey PNG of 32,767 x 16,000 zero pixels."""
    packer = zlib.compressobj(9)
    row = bytes(PNG_WIDTH + 1)
    parts = [packer.compress(row) for _ in range(PNG_HEIGHT)]
    parts.append(packer.flush())
    data = b"".join(parts)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(png_chunk(b"IHDR", struct.pack(">IIBBBBB", PNG_WIDTH, PNG_HEIGHT, 8, 0, 0, 0, 0)))
        for at in range(0, len(data), 1 << 16):
            f.write(png_chunk(b"IDAT", data[at:at + (1 << 16)]))
        f.write(png_chunk(b"IEND", b""))


def gzip_bomb(path):
    """One gzip member holding 500 MiB of zeros."""
    block = bytes(1 << 20)
    with gzip.GzipFile(path, "wb", compresslevel=9, mtime=0) as f:
        for _ in range(DECODED >> 20):
            f.write(block)


def many_members(path, count=100000, size=39):
    """`count` gzip members of `size` bytes of text each."""
    with open(path, "wb") as f:
        for i in range(count):
            content = (f"member {i:06d} of a file of many tiny ones.\n" * 2).encode()[:size]
            f.write(gzip.compress(content, compresslevel=6, mtime=0))


def content_digest(path, kind):
    """sha256 of what the file decodes to: gzip content, or PNG pixels' stream."""
    digest = hashlib.sha256()
    if kind == "gz":
        with gzip.open(path, "rb") as f:
            while chunk := f.read(1 << 22):
                digest.update(chunk)
        return digest.hexdigest()
    data = open(path, "rb").read()
    at, inflater = 8, zlib.decompressobj()
    while at < len(data):
        length, = struct.unpack(">I", data[at:at + 4])
        kind_bytes = data[at + 4:at + 8]
        body = data[at + 8:at + 8 + length]
        if kind_bytes == b"IHDR":
            digest.update(body)
        elif kind_bytes == b"IDAT":
            digest.update(inflater.decompress(body))
        at += 12 + length
    return digest.hexdigest()


def default_budget_mib():
    """MEMORY-BUDGET = 0: half the machine's memory, at most 4 GiB."""
    with open("/proc/meminfo") as f:
        total_kib = next(int(line.split()[1]) for line in f if line.startswith("MemTotal:"))
    return min(total_kib // 2048, 4096)


class Child:
    """tarvex-cli run under GNU time, which reports its peak resident size."""

    def __init__(self, cli, folder, settings):
        os.makedirs(folder, exist_ok=True)
        self.program = os.path.join(folder, "tarvex-cli")
        shutil.copy(cli, self.program)
        with open(os.path.join(folder, "tarvex.ini"), "w") as f:
            f.write("[TARVEX]\nNOBEEP = 1\nINTERN-LIBDEFLATE = 1\nINTERN-ZOPFLI = 1\n"
                    "INTERN-BLOCKS = 1\nZOPFLI-ITERATIONS = 8\nARCHIVE-TYPES = gz png\n" + settings)

    def run(self, paths, timeout):
        """(exit code or None on the timeout, output, peak RSS in MiB, seconds).
        The peak is GNU time's (getrusage of its child): measured from the
        exec on, not from this Python process's copy before it."""
        env = dict(os.environ, LANG="C.UTF-8", LANGUAGE="en")
        env.setdefault("ASAN_OPTIONS", "detect_leaks=0")
        peak_file = tempfile.NamedTemporaryFile(suffix=".rss")
        command = ["/usr/bin/time", "-f", "%M", "-o", peak_file.name, self.program,
                   "-j", str(os.cpu_count()), *paths]
        start = time.monotonic()
        child = subprocess.Popen(command, env=env, stdout=subprocess.PIPE,
                                 stderr=subprocess.STDOUT, start_new_session=True)
        try:
            out, _ = child.communicate(timeout=timeout)
            rc = child.returncode
        except subprocess.TimeoutExpired:
            os.killpg(child.pid, 9)
            out, _ = child.communicate()
            rc = None
        seconds = time.monotonic() - start
        text = open(peak_file.name).read().split()
        peak_kib = int(text[-1]) if text and text[-1].isdigit() else 0
        return rc, out.decode("utf-8", "replace"), peak_kib / 1024, seconds


def memory_trial(cli, work, copies, budget_mib, failures, figures):
    folder = os.path.join(work, f"bombs-{budget_mib}")
    os.makedirs(folder)
    png_bomb(os.path.join(folder, "zeros0.png"))
    gzip_bomb(os.path.join(folder, "zeros0.gz"))
    paths, before = [], {}
    for kind in ("png", "gz"):
        first = os.path.join(folder, f"zeros0.{kind}")
        for i in range(copies):
            path = os.path.join(folder, f"zeros{i}.{kind}")
            if i:
                shutil.copy(first, path)
            paths.append(path)
            before[path] = (open(path, "rb").read(), content_digest(path, kind))
    sizes = {kind: os.path.getsize(os.path.join(folder, f"zeros0.{kind}")) for kind in ("png", "gz")}
    figures.append(f"hostile PNG {sizes['png']:,} bytes, gzip {sizes['gz']:,} bytes, "
                   f"each {DECODED:,} decoded; {copies} of each")
    child = Child(cli, os.path.join(work, f"memory-install-{budget_mib}"),
                  f"MEMORY-BUDGET = {budget_mib}\n")
    rc, out, peak, seconds = child.run(paths, timeout=1800)
    bound = (budget_mib or default_budget_mib()) + PROGRAM_MARGIN_MIB
    figures.append(f"-j {os.cpu_count()}, MEMORY-BUDGET = {budget_mib} MiB: peak RSS {peak:,.0f} MiB"
                   f" (bound {bound} MiB), {seconds:.0f} s, exit {rc}")
    if rc is None:
        failures.append("the hostile files' run did not end within 30 minutes")
    if peak > bound:
        failures.append(f"peak RSS {peak:.0f} MiB is above {bound} MiB")
    for path in paths:
        if f"done\t0\t{path}" not in out and not any(
                line.startswith("done\t") and line.endswith("\t" + path) for line in out.splitlines()):
            failures.append(f"{os.path.basename(path)} was not done:\n{out}")
    for path, (data, digest) in before.items():
        kind = path.rsplit(".", 1)[1]
        if open(path, "rb").read() != data and content_digest(path, kind) != digest:
            failures.append(f"{os.path.basename(path)}: its content changed")

    # A budget below one file's need: each is left with its reason.
    small = Child(cli, os.path.join(work, f"small-install-{budget_mib}"), "MEMORY-BUDGET = 512\n")
    rc, out, peak, seconds = small.run(paths[:1] + paths[-1:], timeout=600)
    figures.append(f"MEMORY-BUDGET = 512 MiB: peak RSS {peak:,.0f} MiB, {seconds:.0f} s")
    reasons = out.count("whole memory budget")
    if reasons != 2:
        failures.append(f"with a 512 MiB budget {reasons} of 2 files were left for the budget:"
                        f"\n{out}")
    if peak > 512 + PROGRAM_MARGIN_MIB:
        failures.append(f"peak RSS {peak:.0f} MiB above 512 MiB and the margin")
    for path in paths[:1] + paths[-1:]:
        if open(path, "rb").read() != before[path][0]:
            failures.append(f"{os.path.basename(path)} changed though it was left")


def members_trial(cli, work, timeout, failures, figures):
    folder = os.path.join(work, "members")
    os.makedirs(folder)
    path = os.path.join(folder, "many-members.gz")
    many_members(path)
    digest = content_digest(path, "gz")
    size = os.path.getsize(path)
    child = Child(cli, os.path.join(work, "members-install"), "")
    rc, out, peak, seconds = child.run([path], timeout=timeout)
    figures.append(f"100,000-member gzip ({size:,} bytes): {seconds:.1f} s (bound {timeout} s),"
                   f" peak RSS {peak:,.0f} MiB, exit {rc}, now {os.path.getsize(path):,} bytes")
    if rc is None:
        failures.append(f"the 100,000-member gzip took more than {timeout} s")
    elif content_digest(path, "gz") != digest:
        failures.append("the 100,000-member gzip's content changed")


def memory_and_time_trials(cli, work, copies=2, budgets_mib=(2048,), members_timeout=60):
    """(failures, figures) of both trials, the memory one for each budget."""
    failures, figures = [], []
    for budget_mib in budgets_mib:
        memory_trial(cli, work, copies, budget_mib, failures, figures)
    members_trial(cli, work, members_timeout, failures, figures)
    return failures, figures


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cli", required=True)
    parser.add_argument("--copies", type=int, default=2)
    parser.add_argument("--budget-mib", type=int, default=2048,
                        help="0: the default budget (half the memory, at most 4 GiB)")
    parser.add_argument("--members-timeout", type=float, default=60)
    parser.add_argument("--only", choices=["memory", "members"])
    options = parser.parse_args()
    work = tempfile.mkdtemp(prefix="tarvex-tiny-hostile-", dir="/var/tmp")
    failures, figures = [], []
    try:
        cli = os.path.abspath(options.cli)
        if options.only in (None, "memory"):
            memory_trial(cli, work, options.copies, options.budget_mib, failures, figures)
        if options.only in (None, "members"):
            members_trial(cli, work, options.members_timeout, failures, figures)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("\n".join(figures))
    for failure in failures:
        print("FAILURE: " + failure)
    print("tiny hostile files: " + ("failed" if failures else "passed"))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
