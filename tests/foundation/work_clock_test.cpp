// The processor time of the work done for one candidate, on whichever
// threads it runs.
#include "foundation/parallel_for.h"
#include "foundation/work_clock.h"

#include <gtest/gtest.h>
#include <thread>

namespace tarvex {
namespace {

using std::chrono::milliseconds;

// Keeps the calling thread's processor busy for `time` of its own time.
void Work(milliseconds time) {
    const auto until = ThreadProcessorTime() + time;
    volatile unsigned sink = 0;
    while (ThreadProcessorTime() < until)
        sink = sink + 1;
}

// Every piece of a parallel loop counts, on the calling thread or on a
// helper; a thread charged twice for the same clock counts once.
TEST(WorkClock, CountsEveryThreadOfAParallelLoopOnce) {
    WorkClock clock;
    {
        const WorkClock::Charge charge(&clock);
        const WorkClock::Charge again(&clock);
        ParallelFor(
            8, 4, [](std::size_t) { Work(milliseconds(30)); }, [] { return true; });
    }
    EXPECT_GE(clock.Spent(), milliseconds(240));
    EXPECT_LT(clock.Spent(), milliseconds(480)); // not twice over
    EXPECT_EQ(WorkClock::Current(), nullptr);
}

// Waiting, for a processor or for anything else, costs nothing; the work
// still going on on another thread counts already.
TEST(WorkClock, WaitingCountsNothingAndRunningWorkCounts) {
    WorkClock clock;
    {
        const WorkClock::Charge charge(&clock);
        std::this_thread::sleep_for(milliseconds(300));
    }
    EXPECT_LT(clock.Spent(), milliseconds(100));

    WorkLimit limit(milliseconds(150));
    std::atomic<bool> passed{false};
    std::jthread worker([&] {
        const WorkClock::Charge charge(limit.clock.get());
        while (!passed.load())
            Work(milliseconds(5));
    });
    while (!limit.Passed())
        std::this_thread::sleep_for(milliseconds(5));
    passed = true;
    EXPECT_GE(limit.clock->Spent(), milliseconds(150));
}

// A charge for another clock takes the thread's time for itself while it
// lives; the first clock counts again after.
TEST(WorkClock, AnInnerClockTakesItsOwnTime) {
    WorkClock outer;
    WorkClock inner;
    {
        const WorkClock::Charge charge(&outer);
        Work(milliseconds(50));
        {
            const WorkClock::Charge other(&inner);
            Work(milliseconds(100));
        }
        Work(milliseconds(50));
    }
    EXPECT_GE(inner.Spent(), milliseconds(100));
    EXPECT_GE(outer.Spent(), milliseconds(100));
    EXPECT_LT(outer.Spent(), milliseconds(190));
}

} // namespace
} // namespace tarvex
