/*
 * Every method except EndGroupLocked takes the one mutex, so the signals and the pause clock agree
 * with the record RunProcess sets and clears. A pause runs from the first Suspend to the next
 * Resume, and PausedTime adds a pause that is still running.
 */
#include "foundation/program_slot.h"

#include <signal.h>

namespace tarvex {

PackerProcess PackerProcessSlot::Current() const {
    std::lock_guard lock(mutex_);
    return process_;
}

bool PackerProcessSlot::Suspend() {
    std::lock_guard lock(mutex_);
    if (process_.processGroup == 0 || kill(-process_.processGroup, SIGSTOP) != 0)
        return false;
    // A repeated Suspend keeps the first stamp, so one pause is counted once.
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

} // namespace tarvex
