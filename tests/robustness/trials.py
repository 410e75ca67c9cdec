#!/usr/bin/env python3
"""Trials that show nothing is ever lost: crashes, faults and hostile archives.

Every check reads archives with Python's zipfile, independently of Tarvex.
Prints the figures at the end; exits non-zero when anything was lost,
written outside, crashed or ended otherwise than it must.
"""
import argparse
import glob
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import hostile  # noqa: E402
import safety  # noqa: E402
import tiny_hostile  # noqa: E402

REAL_PACKERS = ("PACKER-EXE-1 = 7zz\nPACKER-CMD-1 = a -tzip -mx=7 -bd %1 %2\n"
                "PACKER-EXE-2 = zip\nPACKER-CMD-2 = -9 -X -r -q %1 %2\n")
SWITCHES = "WORK-RECURSIVE = 1\nLOGFILE = 1\nNOBEEP = 1\nINTERN-LIBDEFLATE = 1\n"

# The trials read the program's own (Chinese) messages.
os.environ.pop("LC_ALL", None)
os.environ["LC_MESSAGES"] = "zh_CN.UTF-8"


def files_of(path):
    """{name: (crc, bytes)} of every entry, or None when zipfile cannot read it."""
    try:
        with zipfile.ZipFile(path) as archive:
            return {i.filename: (i.CRC, archive.read(i)) for i in archive.infolist()}
    except Exception:  # noqa: BLE001 - any failure means "cannot be read"
        return None


class Install:
    """A private Tarvex: the program, its settings, its scratch folders."""

    def __init__(self, folder, cli, settings):
        self.folder = folder
        os.makedirs(folder, exist_ok=True)
        self.cli = os.path.join(folder, "tarvex-cli")
        shutil.copy(cli, self.cli)
        with open(os.path.join(folder, "tarvex.ini"), "w") as f:
            f.write("[TARVEX]\n" + settings)

    def start(self, *paths):
        return subprocess.Popen([self.cli, "-q", *paths], stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, start_new_session=True)

    def run(self, *paths, timeout=600):
        done = subprocess.run([self.cli, "-q", *paths], capture_output=True, timeout=timeout)
        return done.returncode, done.stdout.decode("utf-8", "replace")

    def kill_orphans(self):
        """Packers run in groups of their own; a crash leaves them behind."""
        for pid in os.listdir("/proc"):
            if not pid.isdigit():
                continue
            try:
                cwd = os.readlink(f"/proc/{pid}/cwd")
            except OSError:
                continue
            if cwd.startswith(self.folder):
                try:
                    os.kill(int(pid), signal.SIGKILL)
                except OSError:
                    pass

    def scratch_left(self):
        return [n for n in os.listdir(self.folder) if n.startswith("tarvex-scratch-")]


class Corpus:
    """Pristine archives and what they hold."""

    def __init__(self, folder, archives):
        self.folder = folder
        self.archives = archives
        self.bytes = {a: open(os.path.join(folder, a), "rb").read() for a in archives}
        self.files = {a: files_of(os.path.join(folder, a)) for a in archives}

    def copy_to(self, target):
        shutil.rmtree(target, ignore_errors=True)
        shutil.copytree(self.folder, target)

    def verdict(self, folder, name):
        path = os.path.join(folder, name)
        try:
            data = open(path, "rb").read()
        except OSError:
            return "lost"
        if data == self.bytes[name]:
            return "unchanged"
        if self.files[name] is not None and files_of(path) == self.files[name]:
            return "replaced"
        return "damaged"


def make_real_corpus(folder):
    os.makedirs(folder)
    sources = [("headers.zip", "/usr/include/c++/12/bits", "-6"),
               ("licenses.zip", "/usr/share/common-licenses", "-1"),
               ("email.zip", "/usr/lib/python3.11/email", "-3"),
               ("locale-en.zip", "/usr/share/i18n/locales/en_GB", "-1")]
    names = []
    for name, source, level in sources:
        if os.path.isdir(source):
            subprocess.run(["zip", "-q", "-r", level, os.path.join(folder, name), "."], cwd=source,
                           check=False)
            names.append(name)
        elif os.path.isfile(source):
            subprocess.run(["zip", "-q", "-j", level, os.path.join(folder, name), source],
                           check=False)
            names.append(name)
    with zipfile.ZipFile(os.path.join(folder, "python-made.zip"), "w", zipfile.ZIP_STORED) as z:
        for i in range(200):
            z.writestr(f"dir{i % 7}/file{i}.txt", f"line {i}\n" * (i + 1))
        z.writestr(zipfile.ZipInfo("empty/"), b"")
    names.append("python-made.zip")
    return names


# ---------------------------------------------------------------- crashes

def crash_trials(work, cli, count, seed, report, instances=1):
    """SIGKILL at a random moment; with two instances, each of its own program
    folder, both on the same folder of archives and each killed at its own
    moment."""
    rng = random.Random(seed)
    tag = "" if instances == 1 else f"-{instances}"
    pristine = os.path.join(work, "pristine" + tag)
    corpus = Corpus(pristine, make_real_corpus(pristine))
    installs = [Install(os.path.join(work, f"crash-install{tag}-{i}"), cli, REAL_PACKERS + SWITCHES)
                for i in range(instances)]
    target = os.path.join(work, "crash-archives" + tag)
    corpus.copy_to(target)
    start = time.monotonic()
    rc, _ = installs[0].run(target)
    full = time.monotonic() - start
    verdicts = {"unchanged": 0, "replaced": 0, "lost": 0, "damaged": 0}
    clean_restarts = 0
    for trial in range(count):
        corpus.copy_to(target)
        processes = [install.start(target) for install in installs]
        moments = sorted((rng.uniform(0, full * 1.1), p) for p in processes)
        begun = time.monotonic()
        for moment, process in moments:
            time.sleep(max(0.0, moment - (time.monotonic() - begun)))
            os.killpg(process.pid, signal.SIGKILL) if process.poll() is None else None
        for process in processes:
            process.wait()
        for install in installs:
            install.kill_orphans()
        for name in corpus.archives:
            verdicts[corpus.verdict(target, name)] += 1
        if trial % 20 == 19:  # the next run after a kill starts cleanly
            rc, _ = installs[0].run(target)
            left = [n for install in installs[:1] for n in install.scratch_left()]
            clean = rc == 0 and not left and all(
                corpus.verdict(target, n) in ("unchanged", "replaced") for n in corpus.archives)
            clean_restarts += clean
            if not clean:
                report.failure(f"run after kill {trial}: rc {rc}, scratch left {left}")
    checked = count * len(corpus.archives)
    report.figure("crash trials (SIGKILL at a random moment, seed %d, %d instance%s)"
                  % (seed, instances, "s" if instances > 1 else ""), count)
    report.figure("  archives checked", checked)
    report.figure("  of them replaced by a verified smaller archive", verdicts["replaced"])
    report.figure("  of them unchanged", verdicts["unchanged"])
    report.figure("  lost or damaged", verdicts["lost"] + verdicts["damaged"], must_be_zero=True)
    report.figure("  clean runs after a kill", f"{clean_restarts}/{count // 20}")
    report.figure("  seconds of one full run", round(full, 2))


# ---------------------------------------------------------------- faults

def small_archive(folder, name, lines=2000):
    path = os.path.join(folder, name)
    with zipfile.ZipFile(path, "w", zipfile.ZIP_STORED) as z:
        z.writestr("numbers.txt", "".join(f"{i}\n" for i in range(lines)))
    return path


def fake_packer(folder, body):
    path = os.path.join(folder, "packer.sh")
    with open(path, "w") as f:
        f.write("#!/bin/sh\n" + body + "\n")
    os.chmod(path, 0o755)
    return f"PACKER-EXE-1 = {path}\nPACKER-CMD-1 = %1 %2\n"


def fault_small_filesystem(work, cli):
    install_dir = os.path.join(work, "fault-tmpfs")
    os.makedirs(install_dir)
    # Room for the program and 12 MB of scratch space.
    size_kb = os.path.getsize(cli) // 1024 + 12 * 1024
    if subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={size_kb}k", "tmpfs", install_dir],
                      capture_output=True).returncode != 0:
        return "skipped (cannot mount a tmpfs here)"
    try:
        install = Install(install_dir, cli, REAL_PACKERS + SWITCHES)
        data = os.path.join(work, "fault-tmpfs-data")
        os.makedirs(data)
        big = small_archive(data, "a-big.zip", 3_000_000)  # about 20 MB unpacked
        small = small_archive(data, "b-small.zip")
        before = open(big, "rb").read()
        # One at a time: two slots share the small file system, and the small
        # archive fails too when its turn meets the big one filling it.
        rc, out = install.run("--jobs", "1", big, small)
        ok = (rc == 1 and open(big, "rb").read() == before and out.startswith("error\t0\t" + big)
              and "done\t" in out and files_of(small) is not None)
        return "ok" if ok else f"FAILED rc={rc} out={out!r}"
    finally:
        subprocess.run(["umount", "-l", install_dir])


def fault_read_only_folder(work, cli):
    real = os.path.join(work, "fault-ro-real")
    view = os.path.join(work, "fault-ro-view")
    os.makedirs(real)
    os.makedirs(view)
    archive = small_archive(real, "a.zip")
    before = open(archive, "rb").read()
    if subprocess.run(["mount", "--bind", real, view], capture_output=True).returncode != 0:
        return "skipped (cannot bind-mount here)"
    try:
        if subprocess.run(["mount", "-o", "remount,bind,ro", view],
                          capture_output=True).returncode != 0:
            return "skipped (cannot remount read-only here)"
        install = Install(os.path.join(work, "fault-ro-install"), cli, REAL_PACKERS + SWITCHES)
        rc, out = install.run(os.path.join(view, "a.zip"))
        ok = rc == 1 and out.startswith("error\t0\t") and open(archive, "rb").read() == before
        log = open(os.path.join(install.folder, "tarvex.log"), encoding="utf-8").read()
        ok = ok and "只读挂载" in log  # found before any packing
        return "ok" if ok else f"FAILED rc={rc} out={out!r}"
    finally:
        subprocess.run(["umount", "-l", view])


def fault_changed_during_run(work, cli, action):
    folder = os.path.join(work, f"fault-{action}")
    os.makedirs(folder)
    archive = small_archive(folder, "a.zip")
    command = {"deleted": f"rm -f '{archive}'",
               "rewritten": f"sleep 1; printf 'their newer archive' > '{archive}'"}[action]
    install = Install(folder + "-install", cli,
                      fake_packer(folder, command + '\nexec zip -q -r -9 "$@"') + SWITCHES)
    rc, out = install.run(archive)
    if action == "deleted":
        ok = rc == 1 and not os.path.exists(archive)  # never brought back
    else:
        ok = rc == 1 and open(archive, "rb").read() == b"their newer archive"
    ok = ok and not glob.glob(glob.escape(archive) + ".*.cm_t") and out.startswith("error\t0\t")
    return "ok" if ok else f"FAILED rc={rc} out={out!r}"


def fault_packer_killed(work, cli):
    folder = os.path.join(work, "fault-killed")
    os.makedirs(folder)
    archive = small_archive(folder, "a.zip")
    second = small_archive(folder, "b.zip")
    files = files_of(archive)
    packer = fake_packer(folder, 'case "$1" in *a.zip) kill -KILL $$;; esac\nexec zip -q -r -9 "$@"')
    install = Install(folder + "-install", cli, packer + SWITCHES)
    rc, out = install.run(archive, second)
    # The killed packer's candidate is left out and named in the log; the
    # archive goes on with the others and keeps its files.
    log = open(os.path.join(install.folder, "tarvex.log"), encoding="utf-8").read()
    ok = (rc == 0 and files_of(archive) == files and out.count("done\t") == 2
          and "排除" in log and "001" in log)
    return "ok" if ok else f"FAILED rc={rc} out={out!r}"


def fault_endless_packer_and_stop(work, cli):
    folder = os.path.join(work, "fault-endless")
    os.makedirs(folder)
    archive = small_archive(folder, "a.zip")
    before = open(archive, "rb").read()
    marker = os.path.join(folder, "packer-started")
    install = Install(folder + "-install", cli,
                      fake_packer(folder, f"touch '{marker}'\nexec sleep 100000") + SWITCHES)
    process = install.start(archive)
    for _ in range(500):
        if os.path.exists(marker):
            break
        time.sleep(0.02)
    process.send_signal(signal.SIGINT)
    time.sleep(1.5)
    still_waiting = process.poll() is None  # no time limit on a packer
    install.kill_orphans()  # the user ends the packer
    out, _ = process.communicate(timeout=60)
    # A run stopped by SIGINT exits 130, as a shell shows a program it ended.
    ok = (still_waiting and process.returncode == 130 and open(archive, "rb").read() == before
          and out.decode() == "你总共节约了 0 字节.\n" and not install.scratch_left())
    return "ok" if ok else f"FAILED rc={process.returncode} out={out!r}"


def safety_trials(work, cli, report):
    for name, trial in safety.trials(work, cli).items():
        try:
            outcome = trial()
        except Exception as error:  # noqa: BLE001 - a trial that breaks is a failure
            outcome = f"FAILED {type(error).__name__}: {error}"
        report.figure("safety " + name, outcome)
        if outcome.startswith("FAILED"):
            report.failure(name + ": " + outcome)


def tiny_hostile_trials(work, cli, report):
    """Half a megabyte decoding to 500 MiB (PNG, gzip) within the memory
    budget at every processor (a stated one, and the default share: 0);
    100,000 tiny gzip members within a minute."""
    failures, figures = tiny_hostile.memory_and_time_trials(
        cli, os.path.join(work, "tiny-hostile"), copies=3, budgets_mib=(2048, 0),
        members_timeout=60)
    for figure in figures:
        report.figure("tiny hostile", figure)
    for failure in failures:
        report.failure(failure)


def fault_trials(work, cli, report):
    trials = {
        "scratch on a full small file system": lambda: fault_small_filesystem(work, cli),
        "archive folder read-only": lambda: fault_read_only_folder(work, cli),
        "archive deleted during its processing": lambda: fault_changed_during_run(work, cli, "deleted"),
        "archive rewritten during its processing":
            lambda: fault_changed_during_run(work, cli, "rewritten"),
        "packer killed by a signal": lambda: fault_packer_killed(work, cli),
        "packer never ends, then a stop request": lambda: fault_endless_packer_and_stop(work, cli),
    }
    for name, trial in trials.items():
        outcome = trial()
        report.figure("fault: " + name, outcome)
        if outcome.startswith("FAILED"):
            report.failure(name + ": " + outcome)


# ---------------------------------------------------------------- hostile archives

WATCHED_OUTSIDE = ["/etc/passwd", "/etc/shadow"]
ESCAPE_NAMES = {"evil.txt", "evil2.txt", "tarvex-evil.txt"}


def entry_base_names(folder, names):
    """Base names of every entry of the archives that zipfile can read."""
    found = set(ESCAPE_NAMES)
    for name in names:
        try:
            with zipfile.ZipFile(os.path.join(folder, name)) as archive:
                for entry in archive.namelist():
                    base = entry.replace("\\", "/").rstrip("/").rsplit("/", 1)[-1]
                    if base and base not in (".", ".."):
                        found.add(base)
        except Exception:  # noqa: BLE001
            pass
    return found


def outside_writes(marker, roots, own, names):
    """Files named like an entry, under `roots` but outside `own`, written
    after `marker`: what a path escape would leave."""
    found = []
    for root in roots:
        for folder, dirs, files in os.walk(root):
            if any(folder.startswith(o) for o in own):
                dirs[:] = []
                continue
            for name in files:
                if name not in names:
                    continue
                path = os.path.join(folder, name)
                try:
                    if os.lstat(path).st_mtime_ns > marker:
                        found.append(path)
                except OSError:
                    pass
    found += [p for p in WATCHED_OUTSIDE if os.path.exists(p) and os.stat(p).st_mtime_ns > marker]
    return found


def hostile_trials(work, cli, odd, report):
    folder = os.path.join(work, "hostile")
    pristine = os.path.join(work, "hostile-pristine")
    os.makedirs(pristine)
    reference = small_archive(work, "reference.zip")
    names = hostile.make_all(pristine, reference)
    if os.path.isdir(odd):
        for name in sorted(os.listdir(odd)):
            if name.endswith(".zip"):
                shutil.copy(os.path.join(odd, name), pristine)
                names.append(name)
    corpus = Corpus(pristine, names)
    corpus.copy_to(folder)
    # The settings as shipped (but silent): what a user's run meets.
    install = Install(os.path.join(work, "hostile-install"), cli, bundled_settings())
    marker = time.time_ns()
    time.sleep(0.01)
    start = time.monotonic()
    rc, out = install.run(folder, timeout=3600)
    wall = time.monotonic() - start
    crashed = rc not in (0, 1)
    rows = {line.split("\t")[2]: line.split("\t")[0] for line in out.splitlines() if "\t" in line}
    outcomes = {}
    damaged = []
    for name in names:
        verdict = corpus.verdict(folder, name)
        status = rows.get(os.path.join(folder, name), "no row")
        outcomes[(status, verdict)] = outcomes.get((status, verdict), 0) + 1
        if verdict not in ("unchanged", "replaced") or (status == "错误" and verdict != "unchanged"):
            damaged.append(f"{name}: {status}, {verdict}")
    outside = outside_writes(marker, ["/tmp", "/var/tmp", "/root", "/etc", "/home", "/work"],
                             [work + "/hostile-install/tarvex-scratch-", work + "/hostile-pristine"],
                             entry_base_names(pristine, names))
    report.figure("hostile archives tried", len(names))
    report.figure("  wall time with the bundled settings, minutes", f"{wall / 60:.1f}")
    if wall > 20 * 60:
        report.failure(f"the hostile set took {wall / 60:.1f} minutes (at most 20)")
    for (status, verdict), count in sorted(outcomes.items()):
        report.figure(f"  row {status}, archive {verdict}", count)
    report.figure("  lost or damaged", len(damaged), must_be_zero=True)
    report.figure("  writes outside the scratch folders", len(outside), must_be_zero=True)
    report.figure("  crashes", int(crashed), must_be_zero=True)
    for line in damaged + outside:
        report.failure(line)


def bundled_settings():
    """The bundled tarvex.ini without its section line (Install adds one) and
    without the end-of-run tones."""
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    with open(os.path.join(root, "resources", "tarvex.ini")) as f:
        text = f.read().replace("[TARVEX]\n", "", 1)
    return text.replace("NOBEEP = 0", "NOBEEP = 1")


class Report:
    def __init__(self):
        self.lines = []
        self.failures = []

    def figure(self, label, value, must_be_zero=False):
        self.lines.append(f"{label}: {value}")
        print(f"{label}: {value}", flush=True)
        if must_be_zero and value != 0:
            self.failures.append(f"{label} is {value}")

    def failure(self, text):
        self.failures.append(text)
        print("FAILURE: " + text, flush=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cli", required=True)
    parser.add_argument("--odd", default="")
    parser.add_argument("--crash-trials", type=int, default=200)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--only", choices=["crash", "faults", "hostile", "safety", "tiny"])
    options = parser.parse_args()
    work = tempfile.mkdtemp(prefix="tarvex-trials-", dir="/var/tmp")
    report = Report()
    try:
        if options.only in (None, "faults"):
            fault_trials(work, os.path.abspath(options.cli), report)
        if options.only in (None, "safety"):
            safety_trials(work, os.path.abspath(options.cli), report)
        if options.only in (None, "tiny"):
            tiny_hostile_trials(work, os.path.abspath(options.cli), report)
        if options.only in (None, "hostile"):
            hostile_trials(work, os.path.abspath(options.cli), options.odd, report)
        if options.only in (None, "crash"):
            crash_trials(work, os.path.abspath(options.cli), options.crash_trials, options.seed,
                         report)
            crash_trials(work, os.path.abspath(options.cli), options.crash_trials // 2,
                         options.seed, report, instances=2)
    finally:
        subprocess.run(["chmod", "-R", "u+rwx", work], capture_output=True)
        shutil.rmtree(work, ignore_errors=True)
    print("\n== figures\n" + "\n".join(report.lines))
    if report.failures:
        print(f"\n{len(report.failures)} failed")
        return 1
    print("\nall trials passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
