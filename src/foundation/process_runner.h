// Starts one external program, waits for it and gives its exit code. The
// running program is published so that another thread can pause it.
#pragma once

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

// The shared record of the running program, guarded by one mutex. The
// process is only reaped while the mutex is held and the record is cleared,
// so a signal never reaches a recycled process id.
class PackerProcessSlot {
  public:
    PackerProcess Current() const;
    // SIGSTOP / SIGCONT to the program's process group. False, doing
    // nothing, when no program runs.
    bool Suspend();
    bool Resume();

  private:
    friend std::uint32_t RunProcess(const ProcessCommand&, int, bool, PackerProcessSlot&);
    mutable std::mutex mutex_;
    PackerProcess process_;
};

// Nice values for the priority names of the settings.
int NiceValueFromPriority(int priorityValue);

// Runs the program and waits for it without a time limit. Gives its exit
// code; 1 when it cannot be started; 128 + the signal number when a signal
// ended it. The child runs in a process group of its own at `niceValue`,
// with its output on /dev/null unless `showOutput` is set.
std::uint32_t RunProcess(const ProcessCommand& command, int niceValue, bool showOutput,
                         PackerProcessSlot& slot);

} // namespace tarvex
