/*
 * Keeps one process-wide byte count behind a mutex, with a condition variable that Release and
 * SetTotal signal. Acquire loops under the lock: it re-reads the total on each pass, refuses a
 * request larger than the whole total, ends on a stop and grants once the bytes fit. Otherwise it
 * sleeps on the condition for up to StopLook. TryAcquire makes that same fit test once.
 * MemoryReservation wraps the shared budget and remembers how much it holds, so it gives back
 * exactly that.
 */
#include "foundation/memory_budget.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <string>
#include <unistd.h>

namespace tarvex {

namespace {

// How often a waiting caller looks for a stop.
constexpr auto StopLook = std::chrono::milliseconds(50);

bool Stopped(const std::atomic<bool>* stop, const std::atomic<bool>* endNow) {
    return (stop != nullptr && stop->load()) || (endNow != nullptr && endNow->load());
}

// MemTotal of /proc/meminfo; the page count where it cannot be read.
std::uint64_t MachineMemory() {
    std::ifstream meminfo("/proc/meminfo");
    std::string key;
    std::uint64_t kib = 0;
    // MemTotal is given in KiB, and the shift turns it into bytes: 16384 becomes 16777216.
    while (meminfo >> key >> kib)
        if (key == "MemTotal:")
            return kib << 10;
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    return pages > 0 && pageSize > 0
               ? static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize)
               : DefaultBudgetCeiling;
}

// The limit of the control group the program runs in (a container's), or
// none ("max", or no cgroup v2 file).
std::uint64_t GroupLimit() {
    std::ifstream limit("/sys/fs/cgroup/memory.max");
    std::uint64_t bytes = 0;
    // "max" fails the numeric read and so counts as no limit; UINT64_MAX / 2 then never wins the
    // minimum.
    return limit >> bytes ? bytes : UINT64_MAX;
}

} // namespace

std::uint64_t DefaultMemoryBudget() {
    // Worked out once for the program, so later changes to the machine or the group limit are not
    // seen.
    static const std::uint64_t budget =
        std::min({MachineMemory() / 2, GroupLimit() / 2, DefaultBudgetCeiling});
    return budget;
}

MemoryBudget& MemoryBudget::Shared() {
    static MemoryBudget budget;
    return budget;
}

void MemoryBudget::SetTotal(std::uint64_t bytes) {
    {
        const std::lock_guard lock(mutex_);
        total_ = bytes;
    }
    // Waiters look at the total again on waking, so a raised total can let them in at once.
    freed_.notify_all();
}

std::uint64_t MemoryBudget::Total() const {
    const std::lock_guard lock(mutex_);
    return total_ != 0 ? total_ : DefaultMemoryBudget();
}

std::uint64_t MemoryBudget::Used() const {
    const std::lock_guard lock(mutex_);
    return used_;
}

std::uint64_t MemoryBudget::Peak() const {
    const std::lock_guard lock(mutex_);
    return peak_;
}

MemoryGrant MemoryBudget::Acquire(std::uint64_t bytes, const std::atomic<bool>* stop,
                                  const std::atomic<bool>* endNow) {
    std::unique_lock lock(mutex_);
    while (true) {
        // Read on every pass, so a SetTotal made during a wait applies from the next look.
        const std::uint64_t total = total_ != 0 ? total_ : DefaultMemoryBudget();
        if (bytes > total)
            return MemoryGrant::TooLarge;
        // This comes after the size test, so a request that can never fit reports TooLarge even
        // once stopped.
        if (Stopped(stop, endNow))
            return MemoryGrant::Stopped;
        // Written as a subtraction after bytes <= total, so used_ + bytes cannot overflow. With a
        // total of 4 GiB, 3 GiB used and a request of 1 GiB, 3 <= 3 holds and the bytes are
        // granted.
        if (used_ <= total - bytes) {
            used_ += bytes;
            peak_ = std::max(peak_, used_);
            return MemoryGrant::Granted;
        }
        // The wait is timed because the stop flags never signal freed_; this bounds how late a
        // stop is seen.
        freed_.wait_for(lock, StopLook);
    }
}

bool MemoryBudget::TryAcquire(std::uint64_t bytes) {
    const std::lock_guard lock(mutex_);
    const std::uint64_t total = total_ != 0 ? total_ : DefaultMemoryBudget();
    if (bytes > total || used_ > total - bytes)
        return false;
    used_ += bytes;
    peak_ = std::max(peak_, used_);
    return true;
}

void MemoryBudget::Release(std::uint64_t bytes) {
    {
        const std::lock_guard lock(mutex_);
        // Clamped: giving back more than is used leaves 0 rather than wrapping around.
        used_ -= std::min(used_, bytes);
    }
    freed_.notify_all();
}

MemoryGrant MemoryReservation::Acquire(std::uint64_t bytes, const std::atomic<bool>* stop,
                                       const std::atomic<bool>* endNow) {
    // Gives back first, so that the wait below holds nothing of this reservation.
    Release();
    const MemoryGrant grant = MemoryBudget::Shared().Acquire(bytes, stop, endNow);
    // On TooLarge or Stopped this reservation holds nothing.
    if (grant == MemoryGrant::Granted)
        bytes_ = bytes;
    return grant;
}

bool MemoryReservation::TryGrow(std::uint64_t bytes) {
    if (!MemoryBudget::Shared().TryAcquire(bytes))
        return false;
    bytes_ += bytes;
    return true;
}

void MemoryReservation::Release() {
    if (bytes_ != 0)
        MemoryBudget::Shared().Release(bytes_);
    bytes_ = 0;
}

} // namespace tarvex
