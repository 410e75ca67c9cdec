/*
 * Each clock records, for every thread charged to it, the thread's CPU clock id and its time when
 * the charge began. Charge switches the thread-local current clock, pausing the previous one and
 * resuming it afterwards. Finish folds a thread's elapsed time into the total. Spent adds the time
 * of threads still running, read through their clock ids.
 */
#include "foundation/work_clock.h"

#include <algorithm>
#include <pthread.h>

namespace tarvex {

namespace {

// Kept per thread, so nested Charges on one thread form a chain through previous_.
thread_local WorkClock* currentClock = nullptr;

std::chrono::nanoseconds ProcessorTimeOf(clockid_t clock) {
    timespec now{};
    if (clock_gettime(clock, &now) != 0)
        return std::chrono::nanoseconds{0};
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// The thread's CPU clock as an id that another thread can read, so Spent can measure threads still
// working.
clockid_t OwnThreadClock() {
    clockid_t clock{};
    if (pthread_getcpuclockid(pthread_self(), &clock) != 0)
        return CLOCK_THREAD_CPUTIME_ID;
    return clock;
}

} // namespace

std::chrono::nanoseconds ThreadProcessorTime() {
    return ProcessorTimeOf(CLOCK_THREAD_CPUTIME_ID);
}

WorkClock::Charge::Charge(WorkClock* clock) : clock_(clock), previous_(currentClock) {
    if (clock_ == nullptr || clock_ == currentClock)
        return;
    counting_ = true;
    // The previous clock stops counting this thread, so its time goes to one clock at a time.
    if (previous_ != nullptr)
        previous_->Finish();
    currentClock = clock_;
    clock_->Start();
}

WorkClock::Charge::~Charge() {
    if (!counting_)
        return;
    clock_->Finish();
    // Restores the previous clock and restarts its count from now.
    currentClock = previous_;
    if (previous_ != nullptr)
        previous_->Start();
}

void WorkClock::Start() {
    const std::lock_guard lock(mutex_);
    running_.push_back({OwnThreadClock(), ThreadProcessorTime()});
}

void WorkClock::Finish() {
    const clockid_t own = OwnThreadClock();
    const std::chrono::nanoseconds now = ThreadProcessorTime();
    const std::lock_guard lock(mutex_);
    // A thread counts for one clock at a time, so it has one entry here.
    const auto it = std::find_if(running_.begin(), running_.end(),
                                 [own](const Running& entry) { return entry.thread == own; });
    if (it == running_.end())
        return;
    // Clamped at zero so a failed read, which gives zero, cannot lower the total.
    finished_ += std::max(std::chrono::nanoseconds{0}, now - it->since);
    running_.erase(it);
}

std::chrono::nanoseconds WorkClock::Spent() const {
    const std::lock_guard lock(mutex_);
    std::chrono::nanoseconds total = finished_;
    // A thread's clock is read while it holds its charge, so it is alive.
    for (const Running& entry : running_)
        total += std::max(std::chrono::nanoseconds{0}, ProcessorTimeOf(entry.thread) - entry.since);
    return total;
}

WorkClock* WorkClock::Current() {
    return currentClock;
}

} // namespace tarvex
