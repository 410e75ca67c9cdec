// A call repeated at a fixed interval on a thread of its own, for as long as
// the object lives.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace tarvex {

class PeriodicCall {
  public:
    // Calls `call` every `interval` until destroyed. Without a thread to
    // spare it never calls.
    PeriodicCall(std::chrono::milliseconds interval, std::function<void()> call);
    // Waits for a call under way, then no more follow.
    ~PeriodicCall();
    PeriodicCall(const PeriodicCall&) = delete;
    PeriodicCall& operator=(const PeriodicCall&) = delete;

  private:
    void Loop(std::stop_token stop);

    std::chrono::milliseconds interval_;
    std::function<void()> call_;
    std::mutex mutex_;
    std::condition_variable_any wake_;
    std::jthread thread_; // last: it starts once the rest is ready
};

} // namespace tarvex
