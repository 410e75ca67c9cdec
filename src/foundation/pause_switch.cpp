/*
 * Tracks whether work is paused, under a mutex. Resume and Wake notify one condition variable that
 * WaitWhilePaused sleeps on. Paused time is summed when each pause ends, and the current pause is
 * added on reading.
 */
#include "foundation/pause_switch.h"

namespace tarvex {

namespace {

bool IsSet(const std::atomic<bool>* flag) {
    return flag != nullptr && flag->load();
}

} // namespace

void PauseSwitch::Pause() {
    std::lock_guard lock(mutex_);
    // A repeated Pause keeps the first start time, so that no time is counted twice.
    if (paused_)
        return;
    paused_ = true;
    pausedSince_ = Clock::now();
}

void PauseSwitch::Resume() {
    {
        std::lock_guard lock(mutex_);
        if (!paused_)
            return;
        paused_ = false;
        pausedTotal_ += Clock::now() - pausedSince_;
    }
    changed_.notify_all();
}

bool PauseSwitch::Paused() const {
    std::lock_guard lock(mutex_);
    return paused_;
}

void PauseSwitch::Wake() {
    // Taken once, so that a thread between its look at the flags and its
    // wait is waiting by the time of the notification.
    { std::lock_guard lock(mutex_); }
    changed_.notify_all();
}

void PauseSwitch::WaitWhilePaused(const std::atomic<bool>* stop,
                                  const std::atomic<bool>* endNow) const {
    std::unique_lock lock(mutex_);
    // The flags are only seen on a wake, so a stop set without Wake or Resume leaves this waiting.
    changed_.wait(lock, [&] { return !paused_ || IsSet(stop) || IsSet(endNow); });
}

PauseSwitch::Clock::duration PauseSwitch::PausedTime() const {
    std::lock_guard lock(mutex_);
    return pausedTotal_ + (paused_ ? Clock::now() - pausedSince_ : Clock::duration{});
}

PauseSwitch::Clock::time_point PauseSwitch::RunningNow() const {
    std::lock_guard lock(mutex_);
    const Clock::time_point now = Clock::now();
    // With now at 100 s, 10 s paused before and a pause since 95 s, this gives 100 − 10 − 5 = 85,
    // the same value as when the pause began.
    return now - pausedTotal_ - (paused_ ? now - pausedSince_ : Clock::duration{});
}

PauseSwitch::Clock::time_point RunningNow(const PauseSwitch* pause) {
    return pause == nullptr ? PauseSwitch::Clock::now() : pause->RunningNow();
}

} // namespace tarvex
