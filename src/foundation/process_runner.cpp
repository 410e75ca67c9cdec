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
#include <spawn.h>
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

// posix_spawn attributes and file actions, released on every path.
class SpawnSetup {
  public:
    SpawnSetup() {
        okAttr_ = posix_spawnattr_init(&attr_) == 0;
        okActions_ = posix_spawn_file_actions_init(&actions_) == 0;
    }
    ~SpawnSetup() {
        if (okAttr_)
            posix_spawnattr_destroy(&attr_);
        if (okActions_)
            posix_spawn_file_actions_destroy(&actions_);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    bool Prepare(const std::string& workingDirectory, bool showOutput) {
        if (!okAttr_ || !okActions_)
            return false;
        sigset_t empty;
        sigemptyset(&empty);
        sigset_t defaults;
        sigemptyset(&defaults);
        for (int signal : {SIGINT, SIGTERM, SIGPIPE, SIGHUP, SIGQUIT, SIGCHLD})
            sigaddset(&defaults, signal);
        bool ok = posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK |
                                                       POSIX_SPAWN_SETSIGDEF) == 0;
        ok = ok && posix_spawnattr_setpgroup(&attr_, 0) == 0;
        ok = ok && posix_spawnattr_setsigmask(&attr_, &empty) == 0;
        ok = ok && posix_spawnattr_setsigdefault(&attr_, &defaults) == 0;
        ok = ok && posix_spawn_file_actions_addopen(&actions_, 0, "/dev/null", O_RDONLY, 0) == 0;
        if (!showOutput) {
            ok =
                ok && posix_spawn_file_actions_addopen(&actions_, 1, "/dev/null", O_WRONLY, 0) == 0;
            ok = ok && posix_spawn_file_actions_adddup2(&actions_, 1, 2) == 0;
        }
        if (!workingDirectory.empty())
            ok = ok &&
                 posix_spawn_file_actions_addchdir_np(&actions_, workingDirectory.c_str()) == 0;
        return ok;
    }
    posix_spawnattr_t* Attributes() { return &attr_; }
    posix_spawn_file_actions_t* Actions() { return &actions_; }

  private:
    posix_spawnattr_t attr_{};
    posix_spawn_file_actions_t actions_{};
    bool okAttr_ = false;
    bool okActions_ = false;
};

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

    std::vector<char*> argv;
    argv.reserve(command.arguments.size() + 1);
    for (const std::string& argument : command.arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    SpawnSetup setup;
    if (!setup.Prepare(command.workingDirectory, showOutput))
        return result;

    pid_t child = 0;
    const auto start = PackerProcessSlot::Clock::now();
    {
        std::lock_guard lock(slot.mutex_);
        slot.process_ = {};
        slot.suspended_ = false;
        slot.pausedTotal_ = {};
        if (posix_spawn(&child, argv[0], setup.Actions(), setup.Attributes(), argv.data(),
                        environ) != 0)
            return result;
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
