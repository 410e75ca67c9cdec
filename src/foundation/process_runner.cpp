#include "foundation/process_runner.h"

#include "foundation/unique_fd.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <iostream>
#include <poll.h>
#include <signal.h>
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

// Everything the child needs, made before the fork: between fork and exec
// only async-signal-safe calls are allowed.
struct ChildSetup {
    std::vector<char*> argv;
    const char* workingDirectory = nullptr;
    bool showOutput = false;
    pid_t parent = 0;
};

[[noreturn]] void BecomeChild(const ChildSetup& setup) {
    setpgid(0, 0); // a group of its own, for pausing with its own children
    // Ends with the thread that started it, however Tarvex ends, SIGKILL
    // included; being stopped for a pause does not shield it.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != setup.parent)
        _exit(127); // Tarvex ended before the line above
    for (int signal : {SIGINT, SIGTERM, SIGPIPE, SIGHUP, SIGQUIT, SIGCHLD, SIGXFSZ})
        ::signal(signal, SIG_DFL);
    sigset_t empty;
    sigemptyset(&empty);
    sigprocmask(SIG_SETMASK, &empty, nullptr);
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

std::uint32_t ExitCodeOf(int status) {
    if (WIFEXITED(status))
        return static_cast<std::uint32_t>(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return 128u + static_cast<std::uint32_t>(WTERMSIG(status));
    return 1;
}

} // namespace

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
    setup.parent = getpid();
    // A program that is not there or cannot run fails here, as posix_spawn
    // would, instead of as an exit code of the child.
    if (access(setup.argv[0], X_OK) != 0)
        return result;

    pid_t child = 0;
    const auto start = PackerProcessSlot::Clock::now();
    {
        std::lock_guard lock(slot.mutex_);
        slot.process_ = {};
        slot.suspended_ = false;
        slot.pausedTotal_ = {};
        child = fork();
        if (child == 0)
            BecomeChild(setup);
        if (child < 0)
            return result;
        setpgid(child, child); // also here, so a pause right away finds the group
        slot.process_ = {child, child};
    }
    // A value the user may not set (a negative one without privileges) is
    // left as it is.
    setpriority(PRIO_PROCESS, static_cast<id_t>(child), niceValue);

    result.end = AwaitChild(child, slot, limits, start, [&slot] {
        std::lock_guard lock(slot.mutex_);
        slot.EndGroupLocked();
    });

    {
        std::lock_guard lock(slot.mutex_);
        // Whatever the program left running in its group goes with it.
        if (result.end != ProcessEnd::Exited)
            slot.EndGroupLocked();
        result.runningTime = std::chrono::duration_cast<std::chrono::milliseconds>(
            PackerProcessSlot::Clock::now() - start - slot.pausedTotal_ -
            (slot.suspended_ ? PackerProcessSlot::Clock::now() - slot.suspendedSince_
                             : PackerProcessSlot::Clock::duration{}));
        slot.process_ = {};
        slot.suspended_ = false;
        slot.pausedTotal_ = {};
        int status = 0;
        pid_t reaped;
        do {
            reaped = waitpid(child, &status, 0);
        } while (reaped < 0 && errno == EINTR);
        if (reaped == child)
            result.exitCode = ExitCodeOf(status);
    }
    FlushOutputStreams();
    return result;
}

} // namespace tarvex
