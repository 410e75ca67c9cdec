/*
 * A mutex-guarded flag and condition variable hold the worker at the gate; stop requests also wake
 * paused work.
 */
#include "worker/run_control.h"

namespace tarvex {

void WorkerGate::Close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
}

void WorkerGate::Open() {
    {
        std::lock_guard lock(mutex_);
        closed_ = false;
    }
    opened_.notify_all();
}

void WorkerGate::Pass() {
    std::unique_lock lock(mutex_);
    // The predicate rechecks the flag, so spurious wakeups don't pass, and an Open that came
    // before the wait doesn't block.
    opened_.wait(lock, [this] { return !closed_; });
}

void RunControl::RequestStop(bool atOnce) {
    stopRequested = true;
    if (atOnce)
        endNow = true;
    pause.Wake();
}

} // namespace tarvex
