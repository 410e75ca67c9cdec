"""Trials of a shared, busy, hostile machine: other instances, other users,
other programs, odd names and paths, closed outputs and small limits.

Each trial gives "ok" or "FAILED ...". Every archive a trial touches ends
byte for byte as it was or replaced by an archive with the same files
(checked with Python's zipfile), and nothing is written outside the
scratch folders.
"""
import glob
import grp
import os
import pwd
import random
import resource
import shutil
import signal
import struct
import subprocess
import time
import zipfile
import zlib

import hostile

VICTIM, ATTACKER = "tarvexvictim", "tarvexother"


def files_of(path):
    try:
        with zipfile.ZipFile(path) as archive:
            return {i.filename: archive.read(i) for i in archive.infolist()}
    except Exception:  # noqa: BLE001
        return None


def archive(folder, name, lines=3000, secret="plain"):
    path = os.path.join(folder, name)
    with zipfile.ZipFile(path, "w", zipfile.ZIP_STORED) as z:
        z.writestr("numbers.txt", "".join(f"{secret} {i}\n" for i in range(lines)))
        z.writestr("sub/more.txt", "more " * 500)
    return path


class Kept:
    """An archive's bytes and files before the run, to judge it afterwards."""

    def __init__(self, path):
        self.path = path
        self.data = open(path, "rb").read()
        self.files = files_of(path)

    def verdict(self):
        try:
            data = open(self.path, "rb").read()
        except OSError:
            return "lost"
        if data == self.data:
            return "unchanged"
        return "replaced" if files_of(self.path) == self.files else "damaged"

    def safe(self):
        return self.verdict() in ("unchanged", "replaced")


def settings(packer=None, extra=""):
    base = "WORK-RECURSIVE = 1\nLOGFILE = 1\nNOBEEP = 1\nINTERN-LIBDEFLATE = 1\n"
    if packer is None:
        packer = ("PACKER-EXE-1 = 7zz\nPACKER-CMD-1 = a -tzip -mx=7 -bd %1 %2\n"
                  "PACKER-EXE-2 = zip\nPACKER-CMD-2 = -9 -X -r -q %1 %2\n")
    return packer + base + extra


def script_packer(folder, body, name="packer.sh"):
    path = os.path.join(folder, name)
    with open(path, "w") as f:
        f.write("#!/bin/sh\n" + body + "\n")
    os.chmod(path, 0o755)
    return f"PACKER-EXE-1 = {path}\nPACKER-CMD-1 = %1 %2\n"


class Install:
    def __init__(self, folder, cli, ini, owner=None):
        self.folder = folder
        os.makedirs(folder, exist_ok=True)
        self.cli = os.path.join(folder, "tarvex-cli")
        shutil.copy(cli, self.cli)
        with open(os.path.join(folder, "tarvex.ini"), "w") as f:
            f.write("[TARVEX]\n" + ini)
        self.owner = owner
        if owner:
            subprocess.run(["chown", "-R", owner, folder], check=True)

    def command(self, *paths):
        command = [self.cli, "-q", *paths]
        if self.owner:
            command = ["setpriv", f"--reuid={self.owner}", f"--regid={self.owner}",
                       "--init-groups", *command]
        return command

    def run(self, *paths, timeout=600, **kw):
        done = subprocess.run(self.command(*paths), capture_output=True, timeout=timeout, **kw)
        return done.returncode, done.stdout.decode("utf-8", "replace")

    def start(self, *paths, **kw):
        return subprocess.Popen(self.command(*paths), stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, start_new_session=True, **kw)

    def log(self):
        try:
            return open(os.path.join(self.folder, "tarvex.log"), encoding="utf-8").read()
        except OSError:
            return ""

    def scratch_left(self):
        return [n for n in os.listdir(self.folder) if n.startswith("tarvex-scratch-")]


def end_processes_in(folder):
    """Ends what still runs in `folder` (a packer of a killed run)."""
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            if os.readlink(f"/proc/{pid}/cwd").startswith(folder):
                os.kill(int(pid), signal.SIGKILL)
        except OSError:
            pass


def wait_for(path, seconds=30):
    for _ in range(int(seconds * 50)):
        if os.path.exists(path):
            return True
        time.sleep(0.02)
    return False


def ensure_users():
    for user in (VICTIM, ATTACKER):
        try:
            pwd.getpwnam(user)
        except KeyError:
            subprocess.run(["useradd", "-M", "-s", "/usr/sbin/nologin", user], check=True)
    return pwd.getpwnam(VICTIM), pwd.getpwnam(ATTACKER)


def as_user(user):
    info = pwd.getpwnam(user)

    def switch():
        os.setgroups([])
        os.setgid(info.pw_gid)
        os.setuid(info.pw_uid)
    return switch


def result(ok, detail):
    return "ok" if ok else "FAILED " + detail


# ------------------------------------------------------------ 1: the new file's name

def new_files_left(path):
    """New files of a run left beside an archive."""
    return glob.glob(glob.escape(path) + ".*.cm_t")


def state_of(path):
    """What a name holds, without following it: type, inode, mode, time and bytes."""
    info = os.lstat(path)
    data = open(path, "rb").read() if os.path.isfile(path) and not os.path.islink(path) else None
    return (info.st_mode, info.st_ino, info.st_mtime_ns, info.st_nlink, data)


def planted_new_file(work, cli, kind):
    """The user's own NAME.cm_t (a file, a FIFO, a link, a hard link) is
    theirs: it stays as it is and the archive is replaced all the same."""
    folder = os.path.join(work, f"planted-{kind}")
    os.makedirs(folder)
    path = archive(folder, "a.zip")
    kept = Kept(path)
    unrelated = os.path.join(folder, "unrelated.txt")
    with open(unrelated, "w") as f:
        f.write("someone's file\n")
    planted = path + ".cm_t"
    if kind == "file":
        open(planted, "w").write("the user's own file")
    elif kind == "fifo":
        os.mkfifo(planted)
    elif kind == "symlink":
        os.symlink(unrelated, planted)
    elif kind == "hardlink":
        os.link(unrelated, planted)
    before = state_of(planted)
    install = Install(folder + "-install", cli, settings())
    rc, out = install.run(path, timeout=120)
    untouched = open(unrelated).read() == "someone's file\n"
    ok = (rc == 0 and kept.verdict() == "replaced" and untouched and state_of(planted) == before
          and not new_files_left(path) and not install.scratch_left())
    return result(ok, f"rc={rc} {kept.verdict()} out={out!r}")


def sticky_two_users(work, cli):
    """Another user plants v.zip.cm_t in a shared sticky folder and keeps it open."""
    ensure_users()
    shared = os.path.join(work, "sticky")
    os.makedirs(shared)
    os.chmod(shared, 0o1777)
    os.chmod(work, 0o755)
    victim_archive = archive(shared, "v.zip", secret="SECRET-OF-VICTIM")
    subprocess.run(["chown", f"{VICTIM}:{VICTIM}", victim_archive], check=True)
    os.chmod(victim_archive, 0o600)
    kept = Kept(victim_archive)
    planted = victim_archive + ".cm_t"
    holder = subprocess.Popen(
        ["python3", "-c", "import os,sys,time\n"
         f"fd=os.open({planted!r},os.O_RDWR|os.O_CREAT,0o666)\nos.fchmod(fd,0o666)\n"
         "print('ready',flush=True)\ntime.sleep(60)\n"
         "data=os.pread(fd,1<<20,0)\nsys.stdout.buffer.write(data)"],
        preexec_fn=as_user(ATTACKER), stdout=subprocess.PIPE)
    holder.stdout.readline()
    install = Install(os.path.join(work, "sticky-install"), cli, settings(), owner=VICTIM)
    rc, out = install.run(victim_archive, timeout=120)
    holder.kill()
    # The planted name is not the new file's: the run goes on beside it, and
    # the new file is the victim's alone from its first byte.
    leaked = b"SECRET-OF-VICTIM" in open(planted, "rb").read()
    info = os.stat(victim_archive)
    ok = (rc == 0 and kept.verdict() == "replaced" and not leaked
          and os.stat(planted).st_uid == pwd.getpwnam(ATTACKER).pw_uid
          and (info.st_mode & 0o777) == 0o600 and info.st_uid == pwd.getpwnam(VICTIM).pw_uid
          and not new_files_left(victim_archive))
    return result(ok, f"rc={rc} {kept.verdict()} leaked={leaked} out={out!r}")


# ------------------------------------------------------------ 2: two instances

def two_instances_one_archive(work, cli):
    folder = os.path.join(work, "two-instances")
    os.makedirs(folder)
    path = archive(folder, "a.zip", lines=20000)
    kept = Kept(path)
    marker = os.path.join(folder, "first-started")
    slow = script_packer(folder, f"touch '{marker}'\nsleep 3\nexec zip -q -r -9 \"$@\"")
    first = Install(os.path.join(work, "two-first"), cli, settings(slow))
    second = Install(os.path.join(work, "two-second"), cli, settings())
    process = first.start(path)
    wait_for(marker)
    os.kill(process.pid, signal.SIGSTOP)  # paused mid-run, as in the report
    rc2, out2 = second.run(path, timeout=120)
    os.kill(process.pid, signal.SIGCONT)
    out1, _ = process.communicate(timeout=120)
    ok = (rc2 == 1 and "另一个 Tarvex 正在处理" in second.log() and process.returncode == 0
          and kept.verdict() == "replaced")
    return result(ok, f"rc={process.returncode}/{rc2} {kept.verdict()} {out2!r}")


# ------------------------------------------------------------ 3: edits that keep size and time

def edit_keeping_size_and_time(work, cli):
    folder = os.path.join(work, "same-size-edit")
    os.makedirs(folder)
    path = archive(folder, "a.zip")
    theirs = os.path.join(folder, "theirs.zip")
    with zipfile.ZipFile(theirs, "w", zipfile.ZIP_STORED) as z:
        z.writestr("numbers.txt", "x" * 100)
    # Their archive, padded to the same size, written over ours in place,
    # its time put back (touch -r): only ctime and nanoseconds tell.
    body = (f"cp -p '{path}' '{folder}/time-ref'\n"
            f"python3 - <<'EOF'\nd=open('{theirs}','rb').read()\nn=len(open('{path}','rb').read())\n"
            f"d=d[:-2]+(n-len(d)).to_bytes(2,'little')+b'\\0'*(n-len(d))\n"
            f"f=open('{path}','r+b'); f.write(d); f.close()\nEOF\n"
            f"touch -r '{folder}/time-ref' '{path}'\nexec zip -q -r -9 \"$@\"")
    install = Install(folder + "-install", cli, settings(script_packer(folder, body)))
    before_theirs = None
    rc, out = install.run(path, timeout=120)
    now = open(path, "rb").read()
    before_theirs = files_of(path)
    ok = rc == 1 and before_theirs is not None and "numbers.txt" in before_theirs \
        and before_theirs["numbers.txt"] == b"x" * 100 and "被别的程序改动" in install.log()
    return result(ok, f"rc={rc} out={out!r} len={len(now)}")


# ------------------------------------------------------------ 5, 6: where paths lead

def inside_scratch_folder(work, cli):
    """A killed run's scratch folder holds an archive named in the next run:
    not processed, and the folder stays. A folder of the user's by a name
    Tarvex once used for scratch is the user's: its archive is processed."""
    folder = os.path.join(work, "scratch-killed")
    os.makedirs(folder)
    marker = os.path.join(folder, "packer-started")
    slow = script_packer(folder, f"touch '{marker}'\nexec sleep 1000")
    install = Install(os.path.join(work, "scratch-install"), cli, settings(slow))
    process = install.start(archive(folder, "first.zip"))
    wait_for(marker)
    os.killpg(process.pid, signal.SIGKILL)
    process.wait()
    end_processes_in(install.folder)
    left = install.scratch_left()
    if len(left) != 1:
        return result(False, f"no killed run's folder: {left}")
    path = archive(os.path.join(install.folder, left[0]), "in-scratch.zip")
    inside = Kept(path)
    users = os.path.join(install.folder, "_intern")
    os.makedirs(users)
    theirs = Kept(archive(users, "b.zip"))
    with open(os.path.join(install.folder, "tarvex.ini"), "w") as f:
        f.write("[TARVEX]\n" + settings())
    rc, out = install.run(path, theirs.path, timeout=120)
    ok = (rc == 1 and out.startswith("error\t0\t" + path) and "临时文件夹中" in install.log()
          and inside.verdict() == "unchanged" and theirs.verdict() == "replaced"
          and install.scratch_left() == left)
    return result(ok, f"rc={rc} out={out!r} left={install.scratch_left()}")


def link_dotdot(work, cli):
    base = os.path.join(work, "dotdot")
    os.makedirs(os.path.join(base, "real", "inner"))
    os.symlink(os.path.join(base, "real", "inner"), os.path.join(base, "link"))
    beside = Kept(archive(base, "x.zip"))
    target = Kept(archive(os.path.join(base, "real"), "x.zip"))
    install = Install(base + "-install", cli, settings())
    rc, out = install.run("link/../x.zip", cwd=base, timeout=120)
    ok = rc == 0 and target.verdict() == "replaced" and beside.verdict() == "unchanged"
    return result(ok, f"rc={rc} target {target.verdict()} beside {beside.verdict()} {out!r}")


# ------------------------------------------------------------ 7: private data

def private_data(work, cli):
    """While a private archive is processed another user tries to read every
    file beneath the program folder and beside the archive."""
    ensure_users()
    os.chmod(work, 0o755)
    data = os.path.join(work, "private-data")
    os.makedirs(data)
    os.chmod(data, 0o755)
    path = archive(data, "p.zip", secret="PRIVATE-BYTES")
    marker = os.path.join(data, "packer-started")
    slow = script_packer(data, f"touch '{marker}'\nsleep 2\nexec zip -q -r -9 \"$@\"")
    subprocess.run(["chown", "-R", f"{VICTIM}:{VICTIM}", data], check=True)
    os.chmod(path, 0o600)
    kept = Kept(path)
    install = Install(os.path.join(work, "private-install"), cli, settings(slow), owner=VICTIM)
    os.chmod(install.folder, 0o755)
    spy = subprocess.Popen(
        ["python3", "-c", "import os,sys,time\nhits=0\nend=time.time()+8\n"
         "while time.time()<end:\n"
         f" for root in ({install.folder!r},{data!r}):\n"
         "  for f,ds,fs in os.walk(root):\n"
         "   for n in fs:\n"
         "    try:\n"
         "     if b'PRIVATE-BYTES' in open(os.path.join(f,n),'rb').read(): hits+=1\n"
         "    except OSError: pass\n"
         "print(hits)"], preexec_fn=as_user(ATTACKER), stdout=subprocess.PIPE)
    rc, out = install.run(path, timeout=120)
    hits = int(spy.communicate(timeout=30)[0] or b"-1")
    ok = rc == 0 and hits == 0 and kept.verdict() == "replaced" and os.path.exists(marker)
    return result(ok, f"rc={rc} reads of private data by another user={hits} {kept.verdict()}")


# ------------------------------------------------------------ 27: a work folder others may write in

# Another user's program: wherever a new tarvex-scratch-* shows in a folder it
# can see (or in a tarvex-slot-* folder there), it moves it aside and puts a
# link to a folder of the victim's in its place.
SCRATCH_THIEF = """import os, sys, time
target, seconds, watched = sys.argv[1], float(sys.argv[2]), sys.argv[3:]
end, seen = time.monotonic() + seconds, set()
print("watching", flush=True)
def folders():
    for w in watched:
        yield w
        try:
            yield from (os.path.join(w, n) for n in os.listdir(w) if n.startswith("tarvex-slot-"))
        except OSError:
            pass
while time.monotonic() < end:
    for w in list(folders()):
        try:
            names = os.listdir(w)
        except OSError:
            continue
        for n in names:
            p = os.path.join(w, n)
            if not n.startswith("tarvex-scratch-") or p in seen or os.path.islink(p):
                continue
            seen.add(p)
            try:
                os.rename(p, os.path.join(w, ".taken-" + n))
                os.symlink(target, p)
                print("swapped", p, flush=True)
            except OSError as e:
                print("refused", p, e.strerror, flush=True)
    time.sleep(0.0005)
"""
SHARED_GROUP = "tarvexshare"


def tree_state(folder):
    """Every name under `folder` with its type, mode, size, time and bytes."""
    state = []
    for root, dirs, files in os.walk(folder):
        for name in sorted(dirs + files):
            path = os.path.join(root, name)
            info = os.lstat(path)
            data = open(path, "rb").read() if os.path.isfile(path) else None
            state.append((path, info.st_mode, info.st_size, info.st_mtime_ns, data))
    return sorted(state, key=lambda item: item[0])


def shared_work_folder(work, cli, way):
    """The victim (a user of its own) runs Tarvex with a work folder another
    user may write in; that user swaps each new scratch folder for a link to
    a folder of the victim's. Nothing of the victim's may change."""
    ensure_users()
    if subprocess.run(["getent", "group", SHARED_GROUP], capture_output=True).returncode != 0:
        subprocess.run(["groupadd", SHARED_GROUP], check=True)
    for user in (VICTIM, ATTACKER):
        subprocess.run(["usermod", "-a", "-G", SHARED_GROUP, user], check=True)
    os.chmod(work, 0o755)
    base = os.path.join(work, f"shared-work-{way}")
    os.makedirs(base)
    os.chmod(base, 0o755)
    data, own, home = (os.path.join(base, n) for n in ("archives", "victim-files", "victim-home"))
    for folder in (data, own, home):
        os.makedirs(folder)
    for name in ("_unzip", "_intern", "_ext_001"):
        os.makedirs(os.path.join(own, name))
        with open(os.path.join(own, name, "keep.txt"), "w") as f:
            f.write("the victim's file\n")
    slow = script_packer(base, "sleep 1\nexec zip -q -r -9 \"$@\"")
    kept = [Kept(archive(data, f"{n}.zip", secret="VICTIM-SECRET")) for n in "abcd"]
    subprocess.run(["chown", "-R", f"{VICTIM}:{VICTIM}", data, own, home], check=True)
    for folder in (data, own, home):
        os.chmod(folder, 0o700)
    for k in kept:
        os.chmod(k.path, 0o600)
    before = tree_state(own)
    install = Install(os.path.join(base, "install"), cli, settings(slow), owner=VICTIM)
    shared = os.path.join(base, "shared")
    os.makedirs(shared)
    if way == "group":  # a group folder both users may write in, not sticky
        shutil.chown(shared, "root", SHARED_GROUP)
        os.chmod(shared, 0o2775)
    else:  # a shared TMPDIR
        os.chmod(shared, 0o1777)
    if way == "parallel":  # the slots' old names, made first by the attacker
        for slot in (1, 2):
            subprocess.run(["mkdir", "-m", "777", os.path.join(shared, f"tarvex-slot-{slot}")],
                           preexec_fn=as_user(ATTACKER), check=True)
    thief_script = os.path.join(base, "thief.py")
    with open(thief_script, "w") as f:
        f.write(SCRATCH_THIEF)
    os.chmod(thief_script, 0o644)
    attacker = pwd.getpwnam(ATTACKER)
    share_gid = grp.getgrnam(SHARED_GROUP).gr_gid

    def as_group_member():
        os.setgroups([share_gid])
        os.setgid(attacker.pw_gid)
        os.setuid(attacker.pw_uid)
    thief = subprocess.Popen(["/usr/bin/python3", thief_script, own, "300", shared],
                             preexec_fn=as_group_member, stdout=subprocess.PIPE, text=True)
    thief.stdout.readline()  # watching
    victim = ["setpriv", f"--reuid={VICTIM}", f"--regid={VICTIM}", "--init-groups",
              "env", "-u", "LC_ALL", "LC_MESSAGES=zh_CN.UTF-8", f"HOME={home}"]
    if way == "parallel":
        scripts = os.environ.get("TARVEX_TRIAL_SCRIPTS") or os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts")
        logins = os.path.join(base, "logins")
        with open(logins, "w") as f:
            f.write(":\n")
        command = victim + [f"TMPDIR={shared}", "bash",
                            os.path.join(scripts, "tarvex-parallel.sh"), "-S", logins, "-j", "2",
                            "-n", "2", "-o", os.path.join(home, "report.jsonl"), "-c", install.cli,
                            data]
    else:
        command = victim + [install.cli, "-q", "--jobs", "1", "--work-dir", shared,
                            *[k.path for k in kept]]
    done = subprocess.run(command, capture_output=True, timeout=600, cwd=home)
    thief.kill()
    attack = thief.communicate()[0]
    err = done.stderr.decode("utf-8", "replace")
    untouched = tree_state(own) == before
    ok = untouched and "swapped" not in attack and all(k.safe() for k in kept)
    if way == "group":  # refused before anything is made there, folder and cause named
        ok = ok and done.returncode == 2 and "其他用户可以写入工作文件夹" in err and shared in err
        ok = ok and not os.listdir(shared) and all(k.verdict() == "unchanged" for k in kept)
    else:  # used; the attacker saw a scratch folder (sticky) or nothing at all (private slots)
        ok = ok and done.returncode == 0 and all(k.verdict() == "replaced" for k in kept)
        ok = ok and ("refused" in attack or way == "parallel")
    return result(ok, f"rc={done.returncode} untouched={untouched} attacker={attack!r} err={err!r}")


# ------------------------------------------------------------ 8: packers end with Tarvex

def packer_ends_with_tarvex(work, cli):
    folder = os.path.join(work, "orphan")
    os.makedirs(folder)
    path = archive(folder, "a.zip")
    kept = Kept(path)
    marker = os.path.join(folder, "started")
    install = Install(folder + "-install", cli,
                      settings(script_packer(folder, f"touch '{marker}'\nexec sleep 1000")))
    process = install.start(path)
    wait_for(marker)
    os.kill(process.pid, signal.SIGKILL)  # tarvex-cli alone, not its packer's group
    process.wait()
    time.sleep(0.5)
    left = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            if os.readlink(f"/proc/{pid}/cwd").startswith(install.folder):
                left.append(pid)
                os.kill(int(pid), signal.SIGKILL)
        except OSError:
            pass
    return result(not left and kept.safe(), f"packers left running: {left}")


# ------------------------------------------------------------ 9: scratch trees

def deep_and_odd_scratch(work, cli):
    folder = os.path.join(work, "deep")
    os.makedirs(folder)
    names = []
    for depth in (1000, 30000):
        name = f"deep-{depth}.zip"
        with zipfile.ZipFile(os.path.join(folder, name), "w") as z:
            z.writestr("d/" * depth + "f.txt", b"deep")
        names.append(name)
    normal = Kept(archive(folder, "z-normal.zip"))
    deep = [Kept(os.path.join(folder, n)) for n in names]
    # A packer that leaves a link to the archive folder and a FIFO behind.
    leaves = script_packer(folder, f"ln -s '{folder}' left-link; mkfifo left-fifo; "
                                   "exec zip -q -r -9 \"$@\"")
    install = Install(folder + "-install", cli, settings(leaves))
    os.symlink(folder, os.path.join(install.folder, "_unzip"))  # by a name scratch folders once had
    listing = sorted(os.listdir(folder))

    def low_descriptors():
        resource.setrlimit(resource.RLIMIT_NOFILE, (1024, 1024))
    done = subprocess.run(install.command(folder), capture_output=True, timeout=600,
                          preexec_fn=low_descriptors)
    rc, out = done.returncode, done.stdout.decode()
    rc2, _ = install.run(normal.path, timeout=120)  # a later run starts cleanly
    ok = (rc == 1 and all(d.verdict() == "unchanged" for d in deep) and normal.safe()
          and out.count("error\t") == 2 and "层次太深" in install.log()
          and sorted(os.listdir(folder)) == listing and not install.scratch_left() and rc2 == 0
          and os.path.islink(os.path.join(install.folder, "_unzip")))  # the user's link stays
    return result(ok, f"rc={rc}/{rc2} out={out!r} left={install.scratch_left()}")


# ------------------------------------------------------------ 10: 100,000 top-level items

def many_top_level_items(work, cli):
    folder = os.path.join(work, "wide")
    os.makedirs(folder)
    path = os.path.join(folder, "wide.zip")
    with zipfile.ZipFile(path, "w", zipfile.ZIP_STORED) as z:
        for i in range(100000):
            z.writestr(f"item-{i:06d}.txt", f"{i}\n" * 3)
    kept = Kept(path)
    install = Install(folder + "-install", cli,
                      "PACKER-EXE-1 = 7zz\nPACKER-CMD-1 = a -tzip -mx=1 -bd %1 %2\n"
                      "PACKER-EXE-2 = zip\nPACKER-CMD-2 = -1 -X -r -q %1 %2\n"
                      "LOGFILE = 1\nNOBEEP = 1\n")
    rc, out = install.run(path, timeout=3600)
    ok = rc == 0 and kept.verdict() == "replaced" and "外部压缩失败" not in install.log()
    return result(ok, f"rc={rc} {kept.verdict()} {out[:200]!r}")


# ------------------------------------------------------------ 11: no renameat2 flags

SHIM = r"""
#define _GNU_SOURCE
#include <errno.h>
#include <stdlib.h>
#include <unistd.h>
int renameat2(int a, const char* b, int c, const char* d, unsigned int flags) {
    (void)a; (void)b; (void)c; (void)d; (void)flags;
    errno = EINVAL;
    return -1;
}
int link(const char* a, const char* b) {
    (void)a; (void)b;
    if (getenv("NO_HARD_LINKS")) { errno = EPERM; return -1; }
    return linkat(AT_FDCWD, a, AT_FDCWD, b, 0);
}
"""


def without_exchange(work, cli, hard_links):
    folder = os.path.join(work, f"no-exchange-{hard_links}")
    os.makedirs(folder)
    shim = os.path.join(work, "no-renameat2.so")
    if not os.path.exists(shim):
        source = os.path.join(work, "no-renameat2.c")
        open(source, "w").write(SHIM.replace("#include <unistd.h>",
                                             "#include <unistd.h>\n#include <fcntl.h>"))
        subprocess.run(["cc", "-shared", "-fPIC", "-o", shim, source], check=True)
    kept = Kept(archive(folder, "a.zip"))
    install = Install(folder + "-install", cli, settings())
    env = dict(os.environ, LD_PRELOAD=shim)
    if not hard_links:
        env["NO_HARD_LINKS"] = "1"
    rc, out = install.run(kept.path, env=env, timeout=120)
    ok = rc == 0 and kept.verdict() == "replaced" and not os.path.exists(kept.path + ".cm_old") \
        and not new_files_left(kept.path)
    return result(ok, f"rc={rc} {kept.verdict()} {out!r}")


# ------------------------------------------------------------ 12, 13: rows

def rows_for_named_paths(work, cli):
    folder = os.path.join(work, "named")
    os.makedirs(folder)
    empty = os.path.join(folder, "empty.zip")
    zipfile.ZipFile(empty, "w").close()
    folders_only = os.path.join(folder, "folders-only.zip")
    with zipfile.ZipFile(folders_only, "w") as z:
        z.writestr(zipfile.ZipInfo("a/"), b"")
        z.writestr(zipfile.ZipInfo("a/b/"), b"")
    text = os.path.join(folder, "notes.txt")
    open(text, "w").write("not an archive")
    kept = [Kept(empty), Kept(folders_only)]
    missing = os.path.join(folder, "missing.zip")
    too_long = "/" + "x" * 5000 + ".zip"
    install = Install(folder + "-install", cli, settings())
    rc, out = install.run(empty, folders_only, missing, too_long, text, timeout=120)
    rows = out.splitlines()
    # A named file of another type is passed over with a row of its own first.
    want = [f"skipped-type\t0\t{text}", f"done\t0\t{empty}", f"done\t0\t{folders_only}",
            f"error\t0\t{missing}", f"error\t0\t{too_long}"]
    ok = rc == 1 and rows[:5] == want and all(k.verdict() == "unchanged" for k in kept)
    return result(ok, f"rc={rc} rows={[r[:60] for r in rows]}")


def escaped_rows(work, cli):
    folder = os.path.join(work, "escaped")
    os.makedirs(folder)
    name = "evil\n完成\t99999\tforged.zip\n.zip"
    path = os.path.join(folder, name)
    kept = Kept(archive(folder, "x.zip"))
    os.rename(kept.path, path)
    kept.path = path
    install = Install(folder + "-install", cli, settings())
    rc, out = install.run(folder, timeout=120)
    rows = [r for r in out.splitlines() if "\t" in r]
    ok = rc == 0 and len(rows) == 1 and "\\n" in rows[0] and kept.verdict() == "replaced"
    return result(ok, f"rc={rc} rows={rows!r}")


# ------------------------------------------------------------ 14: closed output, size limit

def closed_output(work, cli):
    folder = os.path.join(work, "closed-stdout")
    os.makedirs(folder)
    kept = [Kept(archive(folder, f"{c}.zip")) for c in "abc"]
    install = Install(folder + "-install", cli, settings())
    read_end, write_end = os.pipe()
    os.close(read_end)  # whoever read the rows has gone
    done = subprocess.run(install.command(folder), stdout=write_end, stderr=subprocess.PIPE,
                          timeout=300)
    os.close(write_end)
    log = install.log()
    replaced = sum(k.verdict() == "replaced" for k in kept)
    logged = sum(os.path.basename(k.path) + " (" in log for k in kept)
    ok = (done.returncode == 1 and all(k.safe() for k in kept) and replaced == logged
          and "你总共节约了" in log and not install.scratch_left())
    return result(ok, f"rc={done.returncode} replaced={replaced} logged={logged}")


def file_size_limit(work, cli):
    folder = os.path.join(work, "fsize")
    os.makedirs(folder)
    big = Kept(archive(folder, "a-big.zip", lines=200000))  # several MB
    small = Kept(archive(folder, "b-small.zip", lines=300))

    def limit():
        resource.setrlimit(resource.RLIMIT_FSIZE, (1 << 20, 1 << 20))
    install = Install(folder + "-install", cli, settings())
    done = subprocess.run(install.command(folder), capture_output=True, timeout=300,
                          preexec_fn=limit)
    out = done.stdout.decode()
    ok = (done.returncode == 1 and big.verdict() == "unchanged" and small.verdict() == "replaced"
          and "error\t0\t" + big.path + "\n" in out and "你总共节约了" in install.log())
    return result(ok, f"rc={done.returncode} {big.verdict()}/{small.verdict()} {out!r}")


# ------------------------------------------------------------ 18, 19: the user's folders

def dry_run_read_only_folder(work, cli):
    """A dry run of an archive in a folder mounted read-only: it builds and
    tests the new archive in its scratch folder, says what would be saved and
    leaves the folder, its names and its time, as they were."""
    real = os.path.join(work, "dry-ro-real")
    view = os.path.join(work, "dry-ro-view")
    os.makedirs(real)
    os.makedirs(view)
    path = archive(real, "a.zip")
    kept = Kept(path)
    open(path + ".cm_t", "w").write("the user's own file")
    os.utime(real, ns=(10**18, 10**18))

    def listing():
        return sorted((n, state_of(os.path.join(real, n))) for n in os.listdir(real)), \
            os.stat(real).st_mtime_ns
    before = listing()
    if subprocess.run(["mount", "--bind", real, view], capture_output=True).returncode != 0:
        return "skipped (cannot bind-mount here)"
    try:
        if subprocess.run(["mount", "-o", "remount,bind,ro", view],
                          capture_output=True).returncode != 0:
            return "skipped (cannot remount read-only here)"
        install = Install(os.path.join(work, "dry-ro-install"), cli, settings())
        done = subprocess.run(install.command("--dry-run", os.path.join(view, "a.zip")),
                              capture_output=True, timeout=120)
        rc, out = done.returncode, done.stdout.decode()
    finally:
        subprocess.run(["umount", "-l", view])
    rows = [line.split("\t") for line in out.splitlines() if "\t" in line]
    ok = (rc == 0 and len(rows) == 1 and rows[0][0] == "done" and int(rows[0][1].replace(",", "")) > 0
          and "你总共可以节约" in out and kept.verdict() == "unchanged" and listing() == before
          and install.log() == "" and not install.scratch_left())
    return result(ok, f"rc={rc} out={out!r} {kept.verdict()}")


def folder_default_acl(work, cli):
    """An archive without an ACL in a folder whose default ACL grants another
    user access: the replaced archive has no ACL, as before, and that user
    still cannot read it."""
    folder = os.path.join(work, "default-acl")
    os.makedirs(folder)
    os.chmod(work, 0o755)
    os.chmod(folder, 0o755)
    path = archive(folder, "a.zip", secret="NOT-FOR-NOBODY")
    os.chmod(path, 0o600)
    kept = Kept(path)
    if subprocess.run(["setfacl", "-d", "-m", "u:nobody:rwx", folder],
                      capture_output=True).returncode != 0:
        return "skipped (no setfacl or no ACLs here)"
    install = Install(folder + "-install", cli, settings())
    rc, out = install.run(path, timeout=120)
    acl = subprocess.run(["getfacl", "-cp", path], capture_output=True, text=True).stdout
    read = subprocess.run(["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups",
                           "cat", path], capture_output=True)
    ok = (rc == 0 and kept.verdict() == "replaced" and "nobody" not in acl
          and read.returncode != 0 and b"NOT-FOR-NOBODY" not in read.stdout
          and (os.stat(path).st_mode & 0o777) == 0o600)
    return result(ok, f"rc={rc} {kept.verdict()} acl={acl!r} read={read.returncode}")


# ------------------------------------------------------------ 23-26: bounded and clean

def left_by_packer(work, cli, name, launch):
    """A packer that leaves a process behind (`launch` starts it and writes
    its id to $PIDFILE), then packs as zip does: after the run nothing it
    started runs on."""
    folder = os.path.join(work, name)
    os.makedirs(folder)
    kept = Kept(archive(folder, "a.zip"))
    pidfile = os.path.join(folder, "left.pid")
    body = f"PIDFILE='{pidfile}'\n{launch}\nexec zip -q -r -9 \"$@\""
    install = Install(folder + "-install", cli, settings(script_packer(folder, body)))
    rc, out = install.run(kept.path)
    left = open(pidfile).read().strip() if os.path.exists(pidfile) else ""
    running = bool(left) and os.path.exists(f"/proc/{left}") and \
        open(f"/proc/{left}/stat").read().rsplit(")", 1)[1].split()[0] != "Z"
    if running:
        os.kill(int(left), signal.SIGKILL)
    ok = rc == 0 and kept.verdict() == "replaced" and bool(left) and not running
    return result(ok, f"rc={rc} {kept.verdict()} left={left!r} running={running} {out!r}")


def wrapper_killed(work, cli):
    """sh wrapping a program that runs on; tarvex-cli is killed: both end."""
    folder = os.path.join(work, "wrapper-killed")
    os.makedirs(folder)
    kept = Kept(archive(folder, "a.zip"))
    pidfile = os.path.join(folder, "left.pid")
    install = Install(folder + "-install", cli, settings(
        script_packer(folder, f"sleep 1000 & echo $! > '{pidfile}'\nwait")))
    process = install.start(kept.path)
    wait_for(pidfile)
    time.sleep(0.2)
    os.kill(process.pid, signal.SIGKILL)
    process.wait()
    left = open(pidfile).read().strip()
    running = False
    for _ in range(250):
        running = os.path.exists(f"/proc/{left}") and \
            open(f"/proc/{left}/stat").read().rsplit(")", 1)[1].split()[0] != "Z"
        if not running:
            break
        time.sleep(0.02)
    if running:
        os.kill(int(left), signal.SIGKILL)
    return result(not running and kept.safe(), f"the wrapped program ran on ({left})")


def one_literal_blocks(data):
    """Raw Deflate of `data` with a block ended after every byte: zlib writes
    a fixed block of one literal each (18 bits)."""
    compressor = zlib.compressobj(9, zlib.DEFLATED, -15)
    parts = []
    for i in range(len(data)):
        parts.append(compressor.compress(data[i:i + 1]))
        parts.append(compressor.flush(zlib.Z_BLOCK))
    parts.append(compressor.flush())
    return b"".join(parts)


def million_blocks(work, cli):
    """One 1 MB file stored as a million one-literal blocks, run with the
    block candidate in 2 GB of address space: done, nothing left behind."""
    folder = os.path.join(work, "million-blocks")
    os.makedirs(folder)
    rng = random.Random(7)
    data = bytes(rng.choice(b"abcd") for _ in range(1_000_000))
    stream = one_literal_blocks(data)
    path = os.path.join(folder, "blocks.zip")
    crc = zlib.crc32(data)
    name = b"f.txt"
    local = struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0, 8, 0, 0x21, crc, len(stream),
                        len(data), len(name), 0) + name
    central = struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, 0, 8, 0, 0x21, crc,
                          len(stream), len(data), len(name), 0, 0, 0, 0, 0, 0) + name
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 1, 1, len(central),
                      len(local) + len(stream), 0)
    with open(path, "wb") as f:
        f.write(local + stream + central + end)
    kept = Kept(path)

    def limit():
        resource.setrlimit(resource.RLIMIT_AS, (2_000_000 << 10, 2_000_000 << 10))
    install = Install(folder + "-install", cli,
                      settings(extra="INTERN-ZOPFLI = 1\nZOPFLI-ITERATIONS = 1\n"
                                     "INTERN-BLOCKS = 1\n"))
    start = time.monotonic()
    done = subprocess.run(install.command(path), capture_output=True, timeout=1800,
                          preexec_fn=limit)
    seconds = time.monotonic() - start
    out = done.stdout.decode()
    ok = (done.returncode == 0 and kept.verdict() == "replaced" and out.startswith("done\t")
          and not install.scratch_left())
    return result(ok, f"rc={done.returncode} {kept.verdict()} {seconds:.0f} s {out!r} "
                      f"{done.stderr.decode()[-300:]!r}") + f" ({seconds:.0f} s)" * ok


# ------------------------------------------------------------ 15, 17: start-up

def program_folder_not_writable(work, cli):
    ensure_users()
    folder = os.path.join(work, "ro-program")
    kept = Kept(archive(work, "ro-program.zip"))
    install = Install(folder, cli, settings())
    os.chmod(folder, 0o755)  # root's folder: the other user cannot write in it
    os.chmod(kept.path, 0o644)
    command = ["setpriv", f"--reuid={VICTIM}", f"--regid={VICTIM}", "--init-groups",
               install.cli, "-q", kept.path]
    done = subprocess.run(command, capture_output=True, timeout=60)
    err = done.stderr.decode()
    ok = done.returncode == 2 and "程序文件夹不可写" in err and kept.verdict() == "unchanged"
    return result(ok, f"rc={done.returncode} {err!r}")


def packer_names_with_case(work, cli):
    folder = os.path.join(work, "case-names")
    install = Install(folder, cli, "PACKER-EXE-1 = zip\nPACKER-CMD-1 = -9 -q %1 %2\n"
                                   "PACKER-EXE-2 = ZIP\nPACKER-CMD-2 = -9 -q %1 %2\n")
    kept = Kept(archive(work, "case-names.zip"))
    done = subprocess.run([install.cli, "-q", kept.path], capture_output=True, timeout=60)
    err = done.stderr.decode()
    ok = done.returncode == 2 and "ZIP" in err and kept.verdict() == "unchanged"
    return result(ok, f"rc={done.returncode} {err!r}")


# ------------------------------------------------------------ 18: content and bytes

# Packs like zip -9, but its entry for numbers.txt holds other bytes of the
# same size whose CRC-32 four patched bytes force to the true one.
FORGING_PACKER = r"""#!/usr/bin/env python3
import os, sys, zipfile, zlib

def forge(data, target, at):
    base = bytearray(data)
    base[at:at + 4] = bytes(4)
    start = zlib.crc32(base)
    pivots = {}
    for bit in range(32):
        probe = bytearray(base)
        probe[at + bit // 8] ^= 1 << (bit % 8)
        value, combo = zlib.crc32(probe) ^ start, 1 << bit
        for top in reversed(range(32)):
            if value >> top & 1:
                if top not in pivots:
                    pivots[top] = (value, combo)
                    break
                value ^= pivots[top][0]
                combo ^= pivots[top][1]
    want, combo = target ^ start, 0
    for top in reversed(range(32)):
        if want >> top & 1:
            want ^= pivots[top][0]
            combo ^= pivots[top][1]
    for bit in range(32):
        if combo >> bit & 1:
            base[at + bit // 8] ^= 1 << (bit % 8)
    assert zlib.crc32(base) == target and base != data
    return bytes(base)

paths = [top for top in sys.argv[2:] if os.path.isfile(top)]
for top in sys.argv[2:]:
    for root, folders, files in os.walk(top):
        paths += [os.path.join(root, name) for name in files]
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED, compresslevel=9) as z:
    for path in paths:
        data = open(path, "rb").read()
        if os.path.basename(path) == "numbers.txt":
            data = forge(data.replace(b"plain", b"PLAIN"), zlib.crc32(data), 100)
        z.writestr(os.path.normpath(path), data)
"""


def forged_crc_packer(work, cli):
    folder = os.path.join(work, "forged-crc")
    os.makedirs(folder)
    forger = os.path.join(folder, "forger.py")
    with open(forger, "w") as f:
        f.write(FORGING_PACKER)
    os.chmod(forger, 0o755)
    kept = Kept(archive(folder, "a.zip"))
    install = Install(folder + "-install", cli,
                      f"PACKER-EXE-1 = {forger}\nPACKER-CMD-1 = %1 %2\n"
                      "PACKER-EXE-2 = zip\nPACKER-CMD-2 = -1 -X -r -q %1 %2\n"
                      "SKIP-INTERNZIP = 1\nLOGFILE = 1\nNOBEEP = 1\n")
    rc, out = install.run(kept.path, timeout=120)
    ok = (rc == 0 and kept.verdict() == "replaced"
          and "拒绝 001: 解压后内容与原文件不同" in install.log())
    return result(ok, f"rc={rc} {kept.verdict()} out={out!r}")


def unlisted_bytes(work, cli, kind):
    """Gap bytes between two entries, or an entry only the local headers show."""
    folder = os.path.join(work, f"unlisted-{kind}")
    os.makedirs(folder)
    path = os.path.join(folder, "a.zip")
    with zipfile.ZipFile(path, "w", zipfile.ZIP_STORED) as z:
        z.writestr("numbers.txt", "".join(f"plain {i}\n" for i in range(3000)))
        if kind == "gap":
            z.fp.write(b"\0bytes between the entries\0")
            z.start_dir = z.fp.tell()
        else:
            z.writestr("hidden.txt", "seen only by readers of the local headers\n" * 50)
        z.writestr("sub/more.txt", "more " * 500)
        z.filelist = [i for i in z.filelist if i.filename != "hidden.txt"]
        z.NameToInfo.pop("hidden.txt", None)
    kept = Kept(path)
    install = Install(folder + "-install", cli, settings())
    rc, out = install.run(path, timeout=120)
    ok = (rc == 1 and kept.verdict() == "unchanged" and out.startswith("error\t")
          and "压缩包中有目录未列出的数据" in install.log() and not install.scratch_left())
    return result(ok, f"rc={rc} {kept.verdict()} out={out!r}")


def trials(work, cli):
    """name -> trial; each gives 'ok' or 'FAILED ...'."""
    return {
        "1 the user's NAME.cm_t (a file) stays, the archive is replaced":
            lambda: planted_new_file(work, cli, "file"),
        "1 a FIFO as NAME.cm_t stays, no hang": lambda: planted_new_file(work, cli, "fifo"),
        "1 a link as NAME.cm_t: nothing written through": lambda: planted_new_file(work, cli, "symlink"),
        "1 a hard link as NAME.cm_t: the other file untouched":
            lambda: planted_new_file(work, cli, "hardlink"),
        "1 sticky folder, two users, planted and held NAME.cm_t": lambda: sticky_two_users(work, cli),
        "2 two instances (other program folders), one paused mid-run":
            lambda: two_instances_one_archive(work, cli),
        "3 edit keeping size and time (touch -r) during the run":
            lambda: edit_keeping_size_and_time(work, cli),
        "5 an archive inside a killed run's scratch folder, a user's _intern":
            lambda: inside_scratch_folder(work, cli),
        "6 link/../x.zip": lambda: link_dotdot(work, cli),
        "7 another user reads nothing of a private archive": lambda: private_data(work, cli),
        "8 SIGKILL of tarvex-cli ends its packer": lambda: packer_ends_with_tarvex(work, cli),
        "9 1,000 and 30,000 folders deep, links and FIFOs left, scratch folder a link":
            lambda: deep_and_odd_scratch(work, cli),
        "10 100,000 top-level items through 7-Zip and zip": lambda: many_top_level_items(work, cli),
        "11 no renameat2 flags (hard-link fallback)": lambda: without_exchange(work, cli, True),
        "11 no renameat2 flags, no hard links (renames)": lambda: without_exchange(work, cli, False),
        "12 missing, over-long, not an archive, empty, folders only":
            lambda: rows_for_named_paths(work, cli),
        "13 a line feed and tabs in a name": lambda: escaped_rows(work, cli),
        "14 standard output closed": lambda: closed_output(work, cli),
        "14 file-size limit (1 MB)": lambda: file_size_limit(work, cli),
        "15 program folder not writable": lambda: program_folder_not_writable(work, cli),
        "17 packers zip and ZIP": lambda: packer_names_with_case(work, cli),
        "18 a dry run in a read-only folder": lambda: dry_run_read_only_folder(work, cli),
        "19 a folder default ACL": lambda: folder_default_acl(work, cli),
        "20 a packer forging an entry under the true CRC-32: refused, the content kept":
            lambda: forged_crc_packer(work, cli),
        "21 bytes between the entries: refused, left as it is":
            lambda: unlisted_bytes(work, cli, "gap"),
        "22 an entry the central directory does not list: refused, left as it is":
            lambda: unlisted_bytes(work, cli, "hidden"),
        "23 a packer's background child ends with it":
            lambda: left_by_packer(work, cli, "forking-packer", 'sleep 1000 & echo $! > "$PIDFILE"'),
        "24 a packer's setsid child ends with it":
            lambda: left_by_packer(work, cli, "setsid-packer",
                                   'setsid sleep 1000 & echo $! > "$PIDFILE"'),
        "25 sh wrapping a program, tarvex-cli killed: the program ends":
            lambda: wrapper_killed(work, cli),
        "26 a million one-literal blocks in 2 GB of address space":
            lambda: million_blocks(work, cli),
        "27 another user swaps scratch folders for links: --work-dir on a group folder (refused)":
            lambda: shared_work_folder(work, cli, "group"),
        "27 another user swaps scratch folders for links: a sticky shared folder":
            lambda: shared_work_folder(work, cli, "sticky"),
        "27 another user swaps scratch folders for links: tarvex-parallel.sh in a shared TMPDIR":
            lambda: shared_work_folder(work, cli, "parallel"),
    }
