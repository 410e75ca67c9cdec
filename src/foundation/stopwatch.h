// The process-wide stopwatch, in whole seconds of the system clock.
#pragma once

#include <cstdint>

namespace tarvex {

// With `reset`, restarts the stopwatch. Answers the seconds since the last
// restart (since 1970 when it was never restarted).
std::int64_t ElapsedSeconds(bool reset);

} // namespace tarvex
