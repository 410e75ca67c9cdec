#include "foundation/memory_budget.h"

#include <gtest/gtest.h>
#include <thread>

namespace tarvex {
namespace {

class MemoryBudgetTest : public ::testing::Test {
  protected:
    void SetUp() override { MemoryBudget::Shared().SetTotal(100); }
    void TearDown() override { MemoryBudget::Shared().SetTotal(0); }
};

// A reservation waits while the others hold the budget and is granted once
// they give it back; one larger than the whole is refused at once.
TEST_F(MemoryBudgetTest, WaitsForRoomAndRefusesMoreThanTheWhole) {
    MemoryReservation first;
    ASSERT_EQ(first.Acquire(70, nullptr, nullptr), MemoryGrant::Granted);
    EXPECT_FALSE(MemoryReservation().TryGrow(31));
    EXPECT_EQ(MemoryReservation().Acquire(101, nullptr, nullptr), MemoryGrant::TooLarge);
    std::jthread release([&first] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        first.Release();
    });
    MemoryReservation second;
    EXPECT_EQ(second.Acquire(60, nullptr, nullptr), MemoryGrant::Granted);
    EXPECT_EQ(MemoryBudget::Shared().Used(), 60u);
    second.Release();
    EXPECT_EQ(MemoryBudget::Shared().Used(), 0u);
}

// A stop ends the wait without taking anything.
TEST_F(MemoryBudgetTest, AStopEndsTheWait) {
    MemoryReservation held;
    ASSERT_EQ(held.Acquire(100, nullptr, nullptr), MemoryGrant::Granted);
    std::atomic<bool> stop{false};
    std::jthread stopper([&stop] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        stop = true;
    });
    MemoryReservation waiting;
    EXPECT_EQ(waiting.Acquire(1, &stop, nullptr), MemoryGrant::Stopped);
    EXPECT_EQ(waiting.Bytes(), 0u);
    EXPECT_EQ(MemoryBudget::Shared().Used(), 100u);
}

} // namespace
} // namespace tarvex
