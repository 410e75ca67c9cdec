#include "foundation/process_runner.h"

#include "foundation/process_guardian.h"
#include "foundation/process_tree_time.h"
#include "foundation/unique_fd.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <iostream>
#include <mutex>
#include <poll.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace tarvex {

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

std::uint32_t ExitCodeOf(int status) {
    if (WIFEXITED(status))
        return static_cast<std::uint32_t>(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return 128u + static_cast<std::uint32_t>(WTERMSIG(status));
    return 1;
}

// Waits until `child` has ended, without reaping it, so its id stays ours
// until the record is clear. Gives how the wait ended; a program that passes
// the limit or is to end now is killed with its group first. `used` is the
// most processor time the child's tree was seen to have taken.
ProcessEnd AwaitChild(pid_t child, PackerProcessSlot& slot, const ProcessLimits& limits,
                      PackerProcessSlot::Clock::time_point start,
                      const std::function<void()>& endGroup, std::chrono::milliseconds& used) {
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
            used = std::max(used, TreeProcessorTime(child));
            const milliseconds wallLimit = limits.timeLimit * WallTimeFactor;
            if (used >= limits.timeLimit || running >= wallLimit)
                end = ProcessEnd::TimedOut;
            // The tree's time grows at most as fast as the clock times the
            // processors: looked at again within what is left of either.
            wait =
                std::clamp(std::min(limits.timeLimit - used, wallLimit - running) /
                               static_cast<int>(std::max(1u, std::thread::hardware_concurrency())),
                           milliseconds{1}, wait);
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

// Reaps `pid` when it is a child of this process, adding the processor
// time it and its waited-for children took to `used`; nothing otherwise.
int Reap(pid_t pid, std::chrono::milliseconds& used) {
    int status = 0;
    pid_t reaped;
    rusage usage{};
    do {
        reaped = wait4(pid, &status, 0, &usage);
    } while (reaped < 0 && errno == EINTR);
    if (reaped != pid)
        return -1;
    using std::chrono::microseconds;
    const auto time = [](const timeval& t) {
        return std::chrono::seconds(t.tv_sec) + microseconds(t.tv_usec);
    };
    used += std::chrono::duration_cast<std::chrono::milliseconds>(time(usage.ru_utime) +
                                                                  time(usage.ru_stime));
    return status;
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

    OwnChildren& kept = KeptChildren();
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

    std::chrono::milliseconds seen{0};
    result.end = AwaitChild(
        guardian, slot, limits, start,
        [&slot] {
            std::lock_guard lock(slot.mutex_);
            slot.EndGroupLocked();
        },
        seen);

    {
        std::lock_guard lock(slot.mutex_);
        // Whatever the program left running in its group goes with it (the
        // guardian did so already, unless it was ended from outside).
        slot.EndGroupLocked();
        result.wallTime = std::chrono::duration_cast<std::chrono::milliseconds>(
            PackerProcessSlot::Clock::now() - start - slot.pausedTotal_ -
            (slot.suspended_ ? PackerProcessSlot::Clock::now() - slot.suspendedSince_
                             : PackerProcessSlot::Clock::duration{}));
        slot.process_ = {};
        slot.suspended_ = false;
        slot.pausedTotal_ = {};
        // The guardian's time holds the orphans it waited for; the
        // program's, left unreaped by its guardian, its own and its children's.
        std::chrono::milliseconds reaped{0};
        if (const int status = Reap(guardian, reaped); status >= 0)
            result.exitCode = ExitCodeOf(status);
        // The program is this process's child now (a subreaper's); reaping
        // it frees its id only here.
        if (program != 0)
            Reap(program, reaped);
        result.runningTime = std::max(seen, reaped);
    }
    {
        std::lock_guard keptLock(kept.mutex);
        std::erase(kept.pids, guardian);
        std::erase(kept.pids, program);
    }
    EndStrayChildren();
    FlushOutputStreams();
    return result;
}

} // namespace tarvex
