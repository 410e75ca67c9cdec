// The processor time of a process and everything it started, as the kernel
// counts it: what each living process of the tree used, with what its
// children it has waited for used.
#pragma once

#include <chrono>
#include <sys/types.h>

namespace tarvex {

// Summed over `root` and its descendants as /proc shows them now (each
// process's user and system time and that of its waited-for children);
// zero once `root` is gone.
std::chrono::milliseconds TreeProcessorTime(pid_t root);

} // namespace tarvex
