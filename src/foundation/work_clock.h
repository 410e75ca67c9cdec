// The processor time spent working for one candidate, whichever threads do
// the work: a thread that works for it holds a Charge for as long as it
// does, and the clock adds up what each such thread used meanwhile, the
// work still going on included. Time a thread waits for a processor, or
// waits while paused, does not count, so a limit on it means the same on an
// idle machine and on a busy one.
#pragma once

#include <chrono>
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace tarvex {

class WorkClock {
  public:
    // While it lives, the calling thread's processor time counts for
    // `clock` alone (a clock it worked for before counts again after);
    // nothing when the thread already works for this clock or `clock` is
    // null.
    class Charge {
      public:
        explicit Charge(WorkClock* clock);
        ~Charge();
        Charge(const Charge&) = delete;
        Charge& operator=(const Charge&) = delete;

      private:
        WorkClock* clock_ = nullptr;
        WorkClock* previous_ = nullptr;
        bool counting_ = false;
    };

    // What the charged threads used until now.
    std::chrono::nanoseconds Spent() const;

    // The clock the calling thread works for; null when none. The threads a
    // parallel loop starts take on their starter's.
    static WorkClock* Current();

  private:
    void Start();
    void Finish();

    struct Running {
        clockid_t thread;
        std::chrono::nanoseconds since;
    };
    mutable std::mutex mutex_;
    std::chrono::nanoseconds finished_{0};
    std::vector<Running> running_;
};

// The processor time of the calling thread.
std::chrono::nanoseconds ThreadProcessorTime();

// A limit on the processor time of the work charged to its clock; the
// copies of one limit share the clock.
struct WorkLimit {
    std::shared_ptr<WorkClock> clock = std::make_shared<WorkClock>();
    std::chrono::nanoseconds limit{0};

    explicit WorkLimit(std::chrono::nanoseconds most) : limit(most) {}
    bool Passed() const { return clock->Spent() >= limit; }
};

// The clock of `limit`; null without one.
inline WorkClock* ClockOf(const std::optional<WorkLimit>& limit) {
    return limit ? limit->clock.get() : nullptr;
}

} // namespace tarvex
