// A pause of work done on this program's own threads: the worker's
// threads look at it between their pieces of work and wait there while it
// is on. The time spent paused is kept, so that time limits leave it out.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace tarvex {

class PauseSwitch {
  public:
    using Clock = std::chrono::steady_clock;

    void Pause();
    void Resume();
    bool Paused() const;
    // Wakes the waiting threads to look at their stop flags again; call
    // after setting one.
    void Wake();
    // Waits while paused, until resumed or until one of the flags given is
    // set (and Wake called). Returns at once when not paused.
    void WaitWhilePaused(const std::atomic<bool>* stop, const std::atomic<bool>* endNow) const;
    // All the time spent paused so far, the current pause included.
    Clock::duration PausedTime() const;
    // The steady clock less the time paused: it stands still while paused.
    Clock::time_point RunningNow() const;

  private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    bool paused_ = false;
    Clock::time_point pausedSince_;
    Clock::duration pausedTotal_{};
};

// The running clock of `pause`, or the steady clock when there is none. A
// deadline taken from it leaves paused time out.
PauseSwitch::Clock::time_point RunningNow(const PauseSwitch* pause);

} // namespace tarvex
