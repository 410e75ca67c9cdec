#include "foundation/process_runner.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <iostream>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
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
    return process_.processGroup != 0 && kill(-process_.processGroup, SIGSTOP) == 0;
}

bool PackerProcessSlot::Resume() {
    std::lock_guard lock(mutex_);
    return process_.processGroup != 0 && kill(-process_.processGroup, SIGCONT) == 0;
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

std::uint32_t RunProcess(const ProcessCommand& command, int niceValue, bool showOutput,
                         PackerProcessSlot& slot) {
    std::uint32_t exitCode = 1;
    FlushOutputStreams();
    if (command.arguments.empty())
        return exitCode;

    std::vector<char*> argv;
    argv.reserve(command.arguments.size() + 1);
    for (const std::string& argument : command.arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    SpawnSetup setup;
    if (!setup.Prepare(command.workingDirectory, showOutput))
        return exitCode;

    pid_t child = 0;
    {
        std::lock_guard lock(slot.mutex_);
        slot.process_ = {};
        if (posix_spawn(&child, argv[0], setup.Actions(), setup.Attributes(), argv.data(),
                        environ) != 0)
            return exitCode;
        slot.process_ = {child, child};
    }
    // A value the user may not set (a negative one without privileges) is
    // left as it is.
    setpriority(PRIO_PROCESS, static_cast<id_t>(child), niceValue);

    // Wait without reaping, so the id stays ours until the record is clear.
    siginfo_t info{};
    int waited;
    do {
        waited = waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT);
    } while (waited != 0 && errno == EINTR);

    {
        std::lock_guard lock(slot.mutex_);
        slot.process_ = {};
        int status = 0;
        pid_t reaped;
        do {
            reaped = waitpid(child, &status, 0);
        } while (reaped < 0 && errno == EINTR);
        if (reaped == child)
            exitCode = ExitCodeOf(status);
    }
    FlushOutputStreams();
    return exitCode;
}

} // namespace tarvex
