// One pool of threads shared by several archives in flight. Each archive's
// worker thread counts as one of the pool while it runs; the built-in packers
// start helper threads only for what the others leave free. Without a pool
// size (the default) every caller gets the helpers it asks for.
#pragma once

#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace tarvex {

class ThreadBudget {
  public:
    static ThreadBudget& Shared();

    // The pool's size; 0: no shared pool.
    void SetTotal(unsigned total);
    // A worker thread joins or leaves the pool.
    void EnterWorker();
    void LeaveWorker();
    // Up to `wanted` helper threads the caller may start now; give them back.
    unsigned TakeHelpers(unsigned wanted);
    void GiveBack(unsigned count);

  private:
    std::mutex mutex_;
    unsigned total_ = 0;
    unsigned used_ = 0;
};

// Helper threads taken from the shared budget and given back at scope end.
class HelperThreads {
  public:
    explicit HelperThreads(unsigned wanted) : count_(ThreadBudget::Shared().TakeHelpers(wanted)) {}
    ~HelperThreads() { ThreadBudget::Shared().GiveBack(count_); }
    HelperThreads(const HelperThreads&) = delete;
    HelperThreads& operator=(const HelperThreads&) = delete;
    unsigned Count() const { return count_; }

  private:
    unsigned count_;
};

// Starts up to `count` threads, the i-th running a copy of work(i), and gives how many
// started. A thread the system cannot start (no memory, a process limit)
// is one fewer, never an exception: the caller does the rest itself.
template <typename Work>
unsigned StartThreads(std::vector<std::jthread>& threads, unsigned count, const Work& work) {
    unsigned started = 0;
    for (; started < count; ++started) {
        try {
            threads.emplace_back([work, started] { work(started); });
        } catch (const std::system_error&) {
            break;
        }
    }
    return started;
}

} // namespace tarvex
