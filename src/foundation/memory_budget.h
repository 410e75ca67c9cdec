// One memory budget for the whole run, shared by every archive in flight: a
// counting semaphore in bytes. Work that will hold much memory (a file's
// decoded content, a batch of deep-mode entries, a Zopfli thread's tables)
// reserves it first, waits while the others hold too much of it and gives
// it back when done. A reservation larger than the whole budget can never
// be granted: the caller leaves that file with its reason. Each caller
// holds at most one waiting reservation and waits holding none, so the
// waits cannot lock each other.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace tarvex {

// The budget when the settings give none: half the machine's memory (or of
// the control group's limit, where lower), at most DefaultBudgetCeiling (a 512 MiB stream, the most
// one file may hold, is charged about 2.5 GiB, so the ceiling leaves room for it).
inline constexpr std::uint64_t DefaultBudgetCeiling = std::uint64_t{4} << 30;
std::uint64_t DefaultMemoryBudget();

// How a wait for room ended.
enum class MemoryGrant {
    Granted,
    TooLarge, // more than the whole budget
    Stopped,  // a stop came while waiting
};

class MemoryBudget {
  public:
    static MemoryBudget& Shared();

    // The budget in bytes; 0: DefaultMemoryBudget().
    void SetTotal(std::uint64_t bytes);
    std::uint64_t Total() const;
    // The bytes reserved now, and the most that were at once.
    std::uint64_t Used() const;
    std::uint64_t Peak() const;

    // Waits until `bytes` fit beside what the others hold; a stop (either
    // flag set) ends the wait. Looks at the flags every few milliseconds.
    MemoryGrant Acquire(std::uint64_t bytes, const std::atomic<bool>* stop,
                        const std::atomic<bool>* endNow);
    // Takes `bytes` only when they fit now.
    bool TryAcquire(std::uint64_t bytes);
    void Release(std::uint64_t bytes);

  private:
    mutable std::mutex mutex_;
    std::condition_variable freed_;
    std::uint64_t total_ = 0;
    std::uint64_t used_ = 0;
    std::uint64_t peak_ = 0;
};

// Bytes of the shared budget held by one piece of work, given back at scope
// end.
class MemoryReservation {
  public:
    MemoryReservation() = default;
    ~MemoryReservation() { Release(); }
    MemoryReservation(const MemoryReservation&) = delete;
    MemoryReservation& operator=(const MemoryReservation&) = delete;
    MemoryReservation(MemoryReservation&& other) noexcept : bytes_(other.bytes_) {
        other.bytes_ = 0;
    }

    // Waits for `bytes` (giving back whatever this one held before).
    MemoryGrant Acquire(std::uint64_t bytes, const std::atomic<bool>* stop,
                        const std::atomic<bool>* endNow);
    // Takes `bytes` more only when they fit now.
    bool TryGrow(std::uint64_t bytes);
    void Release();
    std::uint64_t Bytes() const { return bytes_; }

  private:
    std::uint64_t bytes_ = 0;
};

} // namespace tarvex
