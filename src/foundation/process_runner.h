// Starts one external program, waits for it and gives its exit code. The
// running program is published so that another thread can pause it. A time
// limit or an immediate stop ends the program with its whole process group.
//
// Nothing the program starts outlives it. Each program runs under a guardian
// process of its own, a child subreaper: once the program ends, however it
// ends, the guardian ends its process group and every process descended
// from it, those that left the group (setsid) included; when Tarvex itself
// ends, even by SIGKILL, the guardian does the same. Tarvex is a child
// subreaper too: a process that escapes a guardian comes back to Tarvex,
// which ends every child of its own it did not start as a guardian or a
// program.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <vector>

namespace tarvex {

struct ProcessCommand {
    // arguments[0] is the program file to start, exactly as found.
    std::vector<std::string> arguments;
    // The child's working directory; the program's own never changes.
    std::string workingDirectory;
};

// The external program now running; both ids are 0 whenever none runs.
struct PackerProcess {
    pid_t processId = 0;
    pid_t processGroup = 0;
};

struct ProcessLimits;
struct ProcessResult;

// The shared record of the running program, guarded by one mutex. The
// process is only reaped while the mutex is held and the record is cleared,
// so a signal never reaches a recycled process id.
class PackerProcessSlot {
  public:
    using Clock = std::chrono::steady_clock;

    PackerProcess Current() const;
    // SIGSTOP / SIGCONT to the program's process group. False, doing
    // nothing, when no program runs.
    bool Suspend();
    bool Resume();
    // How long the running program has been held by Suspend, up to now.
    Clock::duration PausedTime() const;

  private:
    friend ProcessResult RunProcess(const ProcessCommand&, int, bool, PackerProcessSlot&,
                                    const ProcessLimits&);
    // SIGKILL to the program's process group; the caller holds the mutex.
    void EndGroupLocked();

    mutable std::mutex mutex_;
    PackerProcess process_;
    bool suspended_ = false;
    Clock::time_point suspendedSince_;
    Clock::duration pausedTotal_{};
};

// What may end a program before it ends by itself.
struct ProcessLimits {
    // Running time allowed; zero: no limit. Time held by Suspend does not count.
    std::chrono::milliseconds timeLimit{0};
    // Once set, the program is ended at once.
    const std::atomic<bool>* endNow = nullptr;
    // The largest file the program may write, in bytes (RLIMIT_FSIZE: one
    // that writes beyond it is ended by SIGXFSZ); zero: no limit.
    std::uint64_t fileSizeLimit = 0;
};

enum class ProcessEnd { Exited, TimedOut, Ended };

struct ProcessResult {
    std::uint32_t exitCode = 1;
    ProcessEnd end = ProcessEnd::Exited;
    // From the start to the end, without the time held by Suspend.
    std::chrono::milliseconds runningTime{0};
};

// Nice values for the priority names of the settings.
int NiceValueFromPriority(int priorityValue);

// Runs the program and waits for it without a time limit. Gives its exit
// code; 1 when it cannot be started; 128 + the signal number when a signal
// ended it. The child runs in a process group of its own at `niceValue`,
// with its output on /dev/null unless `showOutput` is set.
std::uint32_t RunProcess(const ProcessCommand& command, int niceValue, bool showOutput,
                         PackerProcessSlot& slot);

// The same within `limits`: a program that passes its time limit, or is
// still running when `endNow` is set, is ended with its whole process group
// (its exit code is then that of SIGKILL).
ProcessResult RunProcess(const ProcessCommand& command, int niceValue, bool showOutput,
                         PackerProcessSlot& slot, const ProcessLimits& limits);

// Ends and reaps every process that became this process's child by escaping
// a program's guardian (one killed from outside, say), and their children in
// turn. Programs this process started otherwise, in its own process group,
// stay. Done after every program; a run does it once more at its end.
void EndStrayChildren();

} // namespace tarvex
