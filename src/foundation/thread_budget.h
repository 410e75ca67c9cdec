// One pool of threads shared by several archives in flight. Each archive's
// worker thread counts as one of the pool while it runs; the built-in packers
// start helper threads only for what the others leave free. Without a pool
// size (the default) every caller gets the helpers it asks for.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <new>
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

// `wanted`, or one thread per processor when it is 0.
inline unsigned ThreadsOrEveryProcessor(unsigned wanted) {
    return wanted != 0 ? wanted : std::max(1u, std::thread::hardware_concurrency());
}

// The end of the batch of `jobs` that starts at `first`: jobs join it while
// the bytes the batch holds in memory, `heldBytes(job)` each, leave room for
// the next job's size within `budget`; the first job always joins.
template <typename Job, typename HeldBytes>
std::size_t BatchEnd(const std::vector<Job>& jobs, std::size_t first, std::uint64_t budget,
                     const HeldBytes& heldBytes) {
    std::size_t last = first;
    std::uint64_t held = 0;
    while (last < jobs.size() && (last == first || held + jobs[last].size <= budget)) {
        held += heldBytes(jobs[last]);
        ++last;
    }
    return last;
}

// Names a thread as the system shows it (/proc/PID/task/TID/comm, top -H):
// what it is for, at most 15 bytes. A new thread bears its maker's name
// until it names itself, first thing.
void NameThisThread(const char* name);

// The names of the threads this program starts for work of its own.
inline constexpr const char* HelperThreadName = "tarvex-helper"; // a loop's helpers
inline constexpr const char* SlotThreadName = "tarvex-slot";     // one archive at a time
inline constexpr const char* FinishedThreadName = "tarvex-done"; // a slot or helper done

// Starts up to `count` threads named `name`, the i-th running a copy of
// work(i), and gives how many started. A thread the system cannot start (no
// memory, a process limit) is one fewer, never an exception: the caller
// does the rest itself.
template <typename Work>
unsigned StartThreads(std::vector<std::jthread>& threads, unsigned count, const Work& work,
                      const char* name = HelperThreadName) {
    unsigned started = 0;
    for (; started < count; ++started) {
        try {
            // Named from within: a thread that has joined may still be seen
            // for a moment, and then goes by the name of a finished one.
            threads.emplace_back([work, started, name] {
                NameThisThread(name);
                work(started);
                NameThisThread(FinishedThreadName);
            });
        } catch (const std::system_error&) {
            break;
        }
    }
    return started;
}

// An allocation failure on threads that share one piece of work. Escaping a
// helper thread it would end the program; caught by Guard it stops the
// others at their next look (Failed) and is thrown again on the calling
// thread once they have joined (Rethrow).
class AllocationFailure {
  public:
    template <typename Work> void Guard(const Work& work) noexcept {
        try {
            work();
        } catch (const std::bad_alloc&) {
            failed_ = true;
        }
    }
    bool Failed() const { return failed_.load(); }
    void Rethrow() const {
        if (failed_.load())
            throw std::bad_alloc();
    }

  private:
    std::atomic<bool> failed_{false};
};

} // namespace tarvex
