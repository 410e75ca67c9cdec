// Tarvex is a child subreaper: a process that escapes a program's guardian
// (one killed from outside, say) comes back to it as a child, and is ended
// here. The guardians and programs of the running calls of RunProcess are
// the children it keeps.
#pragma once

#include <mutex>
#include <sys/types.h>
#include <vector>

namespace tarvex {

// The children of this process that are its own to keep; RunProcess adds
// and removes its guardian and program under the mutex.
struct OwnChildren {
    std::mutex mutex;
    std::vector<pid_t> pids;
};
OwnChildren& KeptChildren();

// Makes this process a child subreaper, once: orphans of its descendants
// become its children instead of init's.
void BecomeSubreaper();

// Ends and reaps every process that became this process's child by escaping
// a program's guardian (one killed from outside, say), and their children in
// turn. Programs this process started otherwise, in its own process group,
// stay. Done after every program; a run does it once more at its end.
void EndStrayChildren();

} // namespace tarvex
