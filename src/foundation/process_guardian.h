// The guardian of one external program: a child subreaper between Tarvex
// and the program. Once the program ends, however it ends, the guardian ends
// its process group and every process descended from it, those that left
// the group (setsid) included; when Tarvex itself ends, even by SIGKILL, the
// guardian does the same.
#pragma once

#include <cstdint>
#include <sys/types.h>
#include <vector>

namespace tarvex {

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

// In the child of a fork: starts the program, writes its id to
// `setup.reportFd`, watches it until it ends or Tarvex does, then leaves
// nothing of it running and exits with the program's exit code.
[[noreturn]] void BecomeGuardian(const ChildSetup& setup);

} // namespace tarvex
