/*
 * Keeps the start time in one atomic shared by all threads, zero until the first restart.
 */
#include "foundation/stopwatch.h"

#include <atomic>
#include <ctime>

namespace tarvex {

namespace {
std::atomic<std::int64_t> startTime{0};
}

std::int64_t ElapsedSeconds(bool reset) {
    const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
    if (reset)
        startTime.store(now);
    return now - startTime.load();
}

} // namespace tarvex
