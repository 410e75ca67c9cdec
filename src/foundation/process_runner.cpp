#include "foundation/process_runner.h"

#include "foundation/process_guardian.h"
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
        std::erase(kept.pids, guardian);
        std::erase(kept.pids, program);
    }
    EndStrayChildren();
    FlushOutputStreams();
    return result;
}

} // namespace tarvex
