// Starts one external program, waits for it and gives its exit code. The
// running program is published in its slot (program_slot.h) so that another
// thread can pause it. A time limit or an immediate stop ends the program
// with its whole process group.
//
// Nothing the program starts outlives it. Each program runs under a guardian
// process of its own (process_guardian.h); a process that escapes a guardian
// comes back to Tarvex, which ends it (stray_children.h).
#pragma once

#include "foundation/program_slot.h"
#include "foundation/stray_children.h"

#include <atomic>
#include <chrono>
#include <cstdint>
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

// A program is also ended once it has run this many times its processor
// time limit by the clock (time held by Suspend left out): one that hangs
// without working ends too.
inline constexpr int WallTimeFactor = 20;

// What may end a program before it ends by itself.
struct ProcessLimits {
    // Processor time allowed to the program and everything it starts (user
    // and system time of the whole tree below its guardian); zero: no
    // limit. Time spent waiting for a processor, or held by Suspend, does
    // not count. The clock bounds it at WallTimeFactor times as much.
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
    // The processor time of the program's tree, as timeLimit counts it.
    std::chrono::milliseconds runningTime{0};
    // From the start to the end by the clock, without the time held by Suspend.
    std::chrono::milliseconds wallTime{0};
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

} // namespace tarvex
