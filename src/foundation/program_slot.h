// The slot of one running external program: which it is, so that another
// thread can pause (and resume) it with its whole process group while
// RunProcess waits for it.
#pragma once

#include <chrono>
#include <mutex>
#include <sys/types.h>

namespace tarvex {

struct ProcessCommand;
struct ProcessLimits;
struct ProcessResult;

// The external program now running; both ids are 0 whenever none runs.
struct PackerProcess {
    pid_t processId = 0;
    pid_t processGroup = 0;
};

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

} // namespace tarvex
