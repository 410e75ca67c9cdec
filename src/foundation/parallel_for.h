// The one loop that spreads pieces of work over the shared pool of threads.
// The calling thread and the helpers the pool has free take the pieces one
// at a time, in order, until all are taken or the loop is told to end; with
// a pool of N threads (ThreadBudget) the loops of every slot, nested ones
// included, never run more than N threads in all.
#pragma once

#include "foundation/thread_budget.h"
#include "foundation/work_clock.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <thread>
#include <vector>

namespace tarvex {

// Runs work(i) for i in [0, count) on up to `threads` threads, this one
// among them; each piece runs once. Before taking a piece each thread asks
// goOn(); once it says no, or a piece ran out of memory, no more are taken.
// An allocation failure on any thread is thrown again here, after the
// helpers have joined.
template <typename Work, typename GoOn>
void ParallelFor(std::size_t count, unsigned threads, const Work& work, const GoOn& goOn) {
    std::atomic<std::size_t> next{0};
    AllocationFailure allocation;
    const auto loop = [&] {
        allocation.Guard([&] {
            for (std::size_t i = next++; i < count && !allocation.Failed() && goOn(); i = next++)
                work(i);
        });
    };
    {
        const std::size_t wanted = std::min<std::size_t>(std::max(threads, 1u), count);
        const HelperThreads helpers(wanted > 1 ? static_cast<unsigned>(wanted - 1) : 0);
        std::vector<std::jthread> pool;
        // The helpers' processor time counts for the work this thread does.
        WorkClock* const clock = WorkClock::Current();
        StartThreads(pool, helpers.Count(), [&](unsigned) {
            const WorkClock::Charge charge(clock);
            loop();
        });
        loop();
    }
    allocation.Rethrow();
}

} // namespace tarvex
