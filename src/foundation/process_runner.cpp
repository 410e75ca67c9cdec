#include "foundation/process_runner.h"

#include "foundation/folder_entries.h"
#include "foundation/unique_fd.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <iostream>
#include <mutex>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace tarvex {

PackerProcess PackerProcessSlot::Current() const {
    std::lock_guard lock(mutex_);
    return process_;
}

bool PackerProcessSlot::Suspend() {
    std::lock_guard lock(mutex_);
    if (process_.processGroup == 0 || kill(-process_.processGroup, SIGSTOP) != 0)
        return false;
    if (!suspended_) {
        suspended_ = true;
        suspendedSince_ = Clock::now();
    }
    return true;
}

bool PackerProcessSlot::Resume() {
    std::lock_guard lock(mutex_);
    if (process_.processGroup == 0 || kill(-process_.processGroup, SIGCONT) != 0)
        return false;
    if (suspended_) {
        suspended_ = false;
        pausedTotal_ += Clock::now() - suspendedSince_;
    }
    return true;
}

PackerProcessSlot::Clock::duration PackerProcessSlot::PausedTime() const {
    std::lock_guard lock(mutex_);
    return pausedTotal_ + (suspended_ ? Clock::now() - suspendedSince_ : Clock::duration{});
}

void PackerProcessSlot::EndGroupLocked() {
    // The leader is not reaped yet, so the group id is still ours.
    if (process_.processGroup != 0)
        kill(-process_.processGroup, SIGKILL);
}

int NiceValueFromPriority(int priorityValue) {
    switch (priorityValue) {
    case -15:
        return 19; // IDLE
    case -2:
        return 10; // LOWEST
    case -1:
        return 5; // BELOW_NORMAL
    case 1:
        return -5; // ABOVE_NORMAL
    case 2:
        return -10; // HIGHEST
    case 15:
        return -15; // TIME_CRITICAL
    default:
        return 0;
    }
}

namespace {

void FlushOutputStreams() {
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
}

// Everything the guardian and the program need, made before the fork:
// between fork and exec only async-signal-safe calls are allowed.
struct ChildSetup {
    std::vector<char*> argv;
    const char* workingDirectory = nullptr;
    bool showOutput = false;
    int niceValue = 0;
    std::uint64_t fileSizeLimit = 0;
    pid_t tarvex = 0;
    int reportFd = -1; // where the guardian writes the program's id
};

[[noreturn]] void BecomeProgram(const ChildSetup& setup, pid_t guardian) {
    setpgid(0, 0); // a group of its own, for pausing with its own children
    // Ends with its guardian, however that ends; being stopped for a pause
    // does not shield it.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != guardian)
        _exit(127); // the guardian ended before the line above
    for (int signal : {SIGINT, SIGTERM, SIGPIPE, SIGHUP, SIGQUIT, SIGCHLD, SIGXFSZ})
        ::signal(signal, SIG_DFL);
    sigset_t empty;
    sigemptyset(&empty);
    sigprocmask(SIG_SETMASK, &empty, nullptr);
    // A value the user may not set (a negative one without privileges) is
    // left as it is.
    setpriority(PRIO_PROCESS, 0, setup.niceValue);
    if (setup.fileSizeLimit != 0) {
        const rlimit limit{static_cast<rlim_t>(setup.fileSizeLimit),
                           static_cast<rlim_t>(setup.fileSizeLimit)};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
            _exit(127);
    }
    const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null < 0 || dup2(null, 0) < 0)
        _exit(127);
    if (!setup.showOutput && (dup2(null, 1) < 0 || dup2(null, 2) < 0))
        _exit(127);
    if (setup.workingDirectory && chdir(setup.workingDirectory) != 0)
        _exit(127);
    execve(setup.argv[0], setup.argv.data(), environ);
    _exit(127);
}

// The guardian's view of the processes: raw system calls only, into memory
// of its own, since it runs between fork and exit without exec.
class DescendantScan {
  public:
    DescendantScan() {
        table_ = static_cast<Row*>(Map(MaxRows * sizeof(Row)));
        marks_ = static_cast<unsigned char*>(Map(MarkBytes));
    }
    bool Usable() const { return table_ != nullptr && marks_ != nullptr; }

    // Sends SIGKILL to every live or dead descendant of this process but
    // `kept` and reaps those that are its own children; false when none is
    // left.
    bool EndAllBut(pid_t kept) {
        Read();
        const pid_t self = getpid();
        for (std::size_t i = 0; i < count_; ++i)
            Unmark(table_[i].pid);
        for (bool grown = true; grown;) {
            grown = false;
            for (std::size_t i = 0; i < count_; ++i)
                if (!Marked(table_[i].pid) &&
                    (table_[i].parent == self || Marked(table_[i].parent))) {
                    Mark(table_[i].pid);
                    grown = true;
                }
        }
        bool any = false;
        for (std::size_t i = 0; i < count_; ++i) {
            const Row& row = table_[i];
            if (!Marked(row.pid) || row.pid == kept)
                continue;
            any = true;
            kill(row.pid, SIGKILL);
            if (row.parent == self)
                waitpid(row.pid, nullptr, WNOHANG);
        }
        return any;
    }

  private:
    struct Row {
        pid_t pid;
        pid_t parent;
    };
    static constexpr std::size_t MaxRows = 1u << 20;
    static constexpr std::size_t MaxPid = 1u << 22; // the kernel's highest pid_max
    static constexpr std::size_t MarkBytes = MaxPid / 8;

    static void* Map(std::size_t bytes) {
        void* memory =
            mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        return memory == MAP_FAILED ? nullptr : memory;
    }
    bool Marked(pid_t pid) const {
        const auto at = static_cast<std::size_t>(pid);
        return at < MaxPid && (marks_[at / 8] & (1u << (at % 8))) != 0;
    }
    void Mark(pid_t pid) {
        const auto at = static_cast<std::size_t>(pid);
        if (at < MaxPid)
            marks_[at / 8] = static_cast<unsigned char>(marks_[at / 8] | (1u << (at % 8)));
    }
    void Unmark(pid_t pid) {
        const auto at = static_cast<std::size_t>(pid);
        if (at < MaxPid)
            marks_[at / 8] = static_cast<unsigned char>(marks_[at / 8] & ~(1u << (at % 8)));
    }

    static pid_t ParentOf(const char* pidText) {
        char path[64] = "/proc/";
        std::size_t length = 6;
        for (const char* c = pidText; *c != '\0' && length + 6 < sizeof path; ++c)
            path[length++] = *c;
        for (const char* c = "/stat"; *c != '\0'; ++c)
            path[length++] = *c;
        path[length] = '\0';
        const int fd = open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return 0;
        char text[512];
        const ssize_t got = read(fd, text, sizeof text - 1);
        close(fd);
        if (got <= 0)
            return 0;
        // "pid (name) state parent ...": the name may hold anything, so
        // the fields are counted from its last ')'.
        std::size_t at = static_cast<std::size_t>(got);
        while (at > 0 && text[at - 1] != ')')
            --at;
        if (at == 0 || at + 4 >= static_cast<std::size_t>(got))
            return 0;
        at += 3; // ") S "
        pid_t parent = 0;
        for (; at < static_cast<std::size_t>(got) && text[at] >= '0' && text[at] <= '9'; ++at)
            parent = parent * 10 + (text[at] - '0');
        return parent;
    }

    void Read() {
        count_ = 0;
        const int folder = open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder < 0)
            return;
        alignas(8) char buffer[4096];
        for (;;) {
            const long got = syscall(SYS_getdents64, folder, buffer, sizeof buffer);
            if (got <= 0)
                break;
            for (long at = 0; at < got;) {
                // struct linux_dirent64: ino (8), off (8), reclen (2), type (1), name
                unsigned short recordLength = 0;
                std::memcpy(&recordLength, buffer + at + 16, sizeof recordLength);
                const char* name = buffer + at + 19;
                at += recordLength;
                pid_t pid = 0;
                const char* c = name;
                for (; *c >= '0' && *c <= '9'; ++c)
                    pid = pid * 10 + (*c - '0');
                if (*c != '\0' || pid <= 0 || count_ == MaxRows)
                    continue;
                if (const pid_t parent = ParentOf(name); parent > 0)
                    table_[count_++] = {pid, parent};
            }
        }
        close(folder);
    }

    Row* table_ = nullptr;
    unsigned char* marks_ = nullptr;
    std::size_t count_ = 0;
};

// Ends the program's group and every descendant but the program itself,
// which stays unreaped: its id, and so its group's, stays taken until
// Tarvex has cleared its record.
void EndEverythingBut(pid_t program) {
    if (program > 0)
        kill(-program, SIGKILL);
    DescendantScan scan;
    if (!scan.Usable())
        return;
    const timespec pause{0, 2'000'000};
    for (int round = 0; round < 20'000 && scan.EndAllBut(program); ++round)
        nanosleep(&pause, nullptr);
}

// Watches the program until it ends or Tarvex does, then leaves nothing of
// it running and exits with the program's exit code.
[[noreturn]] void BecomeGuardian(const ChildSetup& setup) {
    setpgid(0, 0); // out of Tarvex's group: a Ctrl-C on the terminal is Tarvex's
    sigset_t all;
    sigfillset(&all);
    sigprocmask(SIG_SETMASK, &all, nullptr);
    // SIGTERM, held until asked for below, when the thread that started it
    // ends, however Tarvex ends.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != setup.tarvex)
        _exit(127);
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    // Nothing of Tarvex's stays open here or reaches the program.
    if (setup.reportFd > 3)
        syscall(SYS_close_range, 3u, static_cast<unsigned>(setup.reportFd - 1), 0u);
    syscall(SYS_close_range, static_cast<unsigned>(setup.reportFd + 1), ~0u, 0u);
    const pid_t guardian = getpid();
    const pid_t program = fork();
    if (program == 0)
        BecomeProgram(setup, guardian);
    if (program > 0)
        setpgid(program, program); // also here, so a pause right away finds the group
    const pid_t reported = program > 0 ? program : 0;
    while (write(setup.reportFd, &reported, sizeof reported) < 0 && errno == EINTR) {
    }
    close(setup.reportFd);
    if (program < 0)
        _exit(127);

    sigset_t wanted;
    sigemptyset(&wanted);
    sigaddset(&wanted, SIGCHLD);
    sigaddset(&wanted, SIGTERM);
    siginfo_t info{};
    for (;;) {
        info = {};
        if (waitid(P_PID, static_cast<id_t>(program), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
            info.si_pid == program)
            break;
        if (getppid() != setup.tarvex)
            break;
        const timespec slice{1, 0};
        if (sigtimedwait(&wanted, nullptr, &slice) == SIGTERM)
            break;
    }
    EndEverythingBut(program);
    do {
        info = {};
    } while (waitid(P_PID, static_cast<id_t>(program), &info, WEXITED | WNOWAIT) != 0 &&
             errno == EINTR);
    EndEverythingBut(program); // what it started while it was ending
    _exit(info.si_code == CLD_EXITED ? info.si_status & 0xff : 128 + (info.si_status & 0x7f));
}

std::uint32_t ExitCodeOf(int status) {
    if (WIFEXITED(status))
        return static_cast<std::uint32_t>(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return 128u + static_cast<std::uint32_t>(WTERMSIG(status));
    return 1;
}

// The guardians and programs of the running calls of RunProcess: the
// children of this process that are its own to keep.
struct OwnChildren {
    std::mutex mutex;
    std::vector<pid_t> pids;
};

OwnChildren& Kept() {
    static OwnChildren kept;
    return kept;
}

void Forget(OwnChildren& kept, pid_t pid) {
    std::erase(kept.pids, pid);
}

// Makes this process a child subreaper, once: orphans of its descendants
// become its children instead of init's.
void BecomeSubreaper() {
    static std::once_flag once;
    std::call_once(once, [] { prctl(PR_SET_CHILD_SUBREAPER, 1); });
}

// The parent's id and the process group of a process from its
// /proc/<pid>/stat; zeros when it cannot be read.
struct Lineage {
    pid_t parent = 0;
    pid_t group = 0;
};

Lineage LineageOf(std::string_view pid) {
    Lineage lineage;
    const UniqueFd fd(open(("/proc/" + std::string(pid) + "/stat").c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd)
        return lineage;
    char text[512];
    const ssize_t got = read(fd.Get(), text, sizeof text - 1);
    if (got <= 0)
        return lineage;
    // "pid (name) state parent group ...": the name may hold anything, so
    // the fields are counted from its last ')'.
    const std::string_view stat(text, static_cast<std::size_t>(got));
    const auto close = stat.rfind(')');
    if (close == std::string_view::npos || close + 4 >= stat.size())
        return lineage;
    std::size_t at = close + 4;
    for (pid_t* field : {&lineage.parent, &lineage.group}) {
        for (; at < stat.size() && stat[at] >= '0' && stat[at] <= '9'; ++at)
            *field = *field * 10 + (stat[at] - '0');
        ++at; // the space
    }
    return lineage;
}

// The children of this process that escaped a guardian: not one this
// process keeps and not in its own process group (where programs it starts
// otherwise, through system() say, stay).
std::vector<pid_t> StrayChildren(const OwnChildren& kept) {
    const pid_t self = getpid();
    const pid_t ownGroup = getpgrp();
    std::vector<pid_t> strays;
    ForEachFolderEntry("/proc", [&](std::string_view name) {
        if (name.empty() || name.find_first_not_of("0123456789") != std::string_view::npos)
            return;
        const pid_t pid = static_cast<pid_t>(std::stol(std::string(name)));
        const Lineage lineage = LineageOf(name);
        if (lineage.parent == self && lineage.group != ownGroup &&
            std::find(kept.pids.begin(), kept.pids.end(), pid) == kept.pids.end())
            strays.push_back(pid);
    });
    return strays;
}

} // namespace

void EndStrayChildren() {
    OwnChildren& kept = Kept();
    std::lock_guard lock(kept.mutex);
    // A stray's own children become this process's (a subreaper's) when it
    // ends: sweep again until a sweep finds none. The bound only keeps a
    // descendant that forks without end from holding the run here.
    for (int round = 0; round < 1000; ++round) {
        const std::vector<pid_t> strays = StrayChildren(kept);
        if (strays.empty())
            return;
        for (const pid_t pid : strays) {
            kill(pid, SIGKILL); // ours and unreaped: the id cannot be another's
            while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
            }
        }
    }
}

namespace {

// Waits until `child` has ended, without reaping it, so its id stays ours
// until the record is clear. Gives how the wait ended; a program that passes
// the limit or is to end now is killed with its group first.
ProcessEnd AwaitChild(pid_t child, PackerProcessSlot& slot, const ProcessLimits& limits,
                      PackerProcessSlot::Clock::time_point start,
                      const std::function<void()>& endGroup) {
    using namespace std::chrono;
    const bool bounded = limits.timeLimit.count() > 0 || limits.endNow != nullptr;
    // A descriptor that becomes readable when the child ends; without one
    // (an old kernel) the wait looks every few milliseconds.
    const UniqueFd exited(static_cast<int>(syscall(SYS_pidfd_open, child, 0)));
    constexpr milliseconds Slice{100};
    for (;;) {
        siginfo_t info{};
        const int flags = WEXITED | WNOWAIT | (bounded ? WNOHANG : 0);
        if (waitid(P_PID, static_cast<id_t>(child), &info, flags) != 0) {
            if (errno == EINTR)
                continue;
            return ProcessEnd::Exited; // not ours to wait for: nothing more to do
        }
        if (info.si_pid == child)
            return ProcessEnd::Exited;
        ProcessEnd end = ProcessEnd::Exited;
        milliseconds wait = Slice;
        if (limits.endNow != nullptr && limits.endNow->load()) {
            end = ProcessEnd::Ended;
        } else if (limits.timeLimit.count() > 0) {
            const auto running = duration_cast<milliseconds>(PackerProcessSlot::Clock::now() -
                                                             start - slot.PausedTime());
            if (running >= limits.timeLimit)
                end = ProcessEnd::TimedOut;
            wait = std::min(wait, limits.timeLimit - running + milliseconds{1});
        }
        if (end != ProcessEnd::Exited) {
            endGroup();
            do {
                info = {};
            } while (waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT) != 0 &&
                     errno == EINTR);
            return end;
        }
        if (exited) {
            pollfd watch{exited.Get(), POLLIN, 0};
            poll(&watch, 1, static_cast<int>(wait.count()));
        } else {
            usleep(static_cast<useconds_t>(std::min<long long>(wait.count(), 5) * 1000));
        }
    }
}

// Reaps `pid` when it is a child of this process; nothing otherwise.
int Reap(pid_t pid) {
    int status = 0;
    pid_t reaped;
    do {
        reaped = waitpid(pid, &status, 0);
    } while (reaped < 0 && errno == EINTR);
    return reaped == pid ? status : -1;
}

} // namespace

std::uint32_t RunProcess(const ProcessCommand& command, int niceValue, bool showOutput,
                         PackerProcessSlot& slot) {
    return RunProcess(command, niceValue, showOutput, slot, ProcessLimits{}).exitCode;
}

ProcessResult RunProcess(const ProcessCommand& command, int niceValue, bool showOutput,
                         PackerProcessSlot& slot, const ProcessLimits& limits) {
    ProcessResult result;
    FlushOutputStreams();
    if (command.arguments.empty())
        return result;

    ChildSetup setup;
    setup.argv.reserve(command.arguments.size() + 1);
    for (const std::string& argument : command.arguments)
        setup.argv.push_back(const_cast<char*>(argument.c_str()));
    setup.argv.push_back(nullptr);
    setup.workingDirectory =
        command.workingDirectory.empty() ? nullptr : command.workingDirectory.c_str();
    setup.showOutput = showOutput;
    setup.niceValue = niceValue;
    setup.fileSizeLimit = limits.fileSizeLimit;
    // A lower limit Tarvex runs under stays the program's.
    if (rlimit inherited{}; getrlimit(RLIMIT_FSIZE, &inherited) == 0 &&
                            inherited.rlim_cur != RLIM_INFINITY &&
                            (setup.fileSizeLimit == 0 || inherited.rlim_cur < setup.fileSizeLimit))
        setup.fileSizeLimit = inherited.rlim_cur;
    setup.tarvex = getpid();
    // A program that is not there or cannot run fails here, as posix_spawn
    // would, instead of as an exit code of the child.
    if (access(setup.argv[0], X_OK) != 0)
        return result;
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0)
        return result;
    UniqueFd reportRead(report[0]);
    setup.reportFd = report[1];
    BecomeSubreaper();

    OwnChildren& kept = Kept();
    pid_t guardian = 0;
    pid_t program = 0;
    const auto start = PackerProcessSlot::Clock::now();
    {
        std::lock_guard lock(slot.mutex_);
        slot.process_ = {};
        slot.suspended_ = false;
        slot.pausedTotal_ = {};
        // Held until the program's id is known, so that no look for stray
        // children takes either for one.
        std::lock_guard keptLock(kept.mutex);
        guardian = fork();
        if (guardian == 0)
            BecomeGuardian(setup);
        close(report[1]);
        if (guardian < 0)
            return result;
        kept.pids.push_back(guardian);
        ssize_t got;
        do {
            got = read(reportRead.Get(), &program, sizeof program);
        } while (got < 0 && errno == EINTR);
        if (got != static_cast<ssize_t>(sizeof program) || program <= 0)
            program = 0;
        else
            kept.pids.push_back(program);
        if (program != 0)
            slot.process_ = {program, program};
    }

    result.end = AwaitChild(guardian, slot, limits, start, [&slot] {
        std::lock_guard lock(slot.mutex_);
        slot.EndGroupLocked();
    });

    {
        std::lock_guard lock(slot.mutex_);
        // Whatever the program left running in its group goes with it (the
        // guardian did so already, unless it was ended from outside).
        slot.EndGroupLocked();
        result.runningTime = std::chrono::duration_cast<std::chrono::milliseconds>(
            PackerProcessSlot::Clock::now() - start - slot.pausedTotal_ -
            (slot.suspended_ ? PackerProcessSlot::Clock::now() - slot.suspendedSince_
                             : PackerProcessSlot::Clock::duration{}));
        slot.process_ = {};
        slot.suspended_ = false;
        slot.pausedTotal_ = {};
        if (const int status = Reap(guardian); status >= 0)
            result.exitCode = ExitCodeOf(status);
        // The program, left unreaped by its guardian, is this process's
        // child now (a subreaper's); reaping it frees its id only here.
        if (program != 0)
            Reap(program);
    }
    {
        std::lock_guard keptLock(kept.mutex);
        Forget(kept, guardian);
        Forget(kept, program);
    }
    EndStrayChildren();
    FlushOutputStreams();
    return result;
}

} // namespace tarvex
