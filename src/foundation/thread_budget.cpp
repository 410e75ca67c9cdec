/*
 * Counts threads in use against the pool size under one mutex. Workers and helpers share the same
 * count. With no size set, helper requests are granted in full and GiveBack changes nothing.
 */
#include "foundation/thread_budget.h"

#include <algorithm>
#include <pthread.h>

namespace tarvex {

// A name the system refuses leaves the thread as it was named before.
void NameThisThread(const char* name) {
    (void)pthread_setname_np(pthread_self(), name);
}

ThreadBudget& ThreadBudget::Shared() {
    static ThreadBudget budget;
    return budget;
}

void ThreadBudget::SetTotal(unsigned total) {
    const std::lock_guard lock(mutex_);
    total_ = total;
}

void ThreadBudget::EnterWorker() {
    const std::lock_guard lock(mutex_);
    ++used_;
}

void ThreadBudget::LeaveWorker() {
    const std::lock_guard lock(mutex_);
    // Clamped so an extra leave keeps the count at zero instead of wrapping the unsigned value.
    used_ -= std::min(used_, 1u);
}

unsigned ThreadBudget::TakeHelpers(unsigned wanted) {
    const std::lock_guard lock(mutex_);
    if (total_ == 0)
        return wanted;
    // Grants only what is left: with total 8 and 6 used, asking for 4 gives 2; with 9 used, it
    // gives 0.
    const unsigned granted = std::min(wanted, total_ > used_ ? total_ - used_ : 0u);
    used_ += granted;
    return granted;
}

void ThreadBudget::GiveBack(unsigned count) {
    const std::lock_guard lock(mutex_);
    if (total_ != 0)
        used_ -= std::min(used_, count);
}

} // namespace tarvex
