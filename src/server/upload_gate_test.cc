#include "server/upload_gate.h"

#include <gtest/gtest.h>

#include <vector>

namespace velmora::server {
namespace {

struct Waiter : UploadGate::Waiter {
  void OnSlot() override { ++slots; }
  int slots = 0;
};

using Outcome = UploadGate::Outcome;

TEST(UploadGateTest, SlotsThenAQueueInOrderThenNone) {
  UploadGate gate(2, 2);
  Waiter a, b, c, d, e;
  EXPECT_EQ(gate.Acquire(&a), Outcome::kGranted);
  EXPECT_EQ(gate.Acquire(&b), Outcome::kGranted);
  EXPECT_EQ(gate.Acquire(&c), Outcome::kQueued);
  EXPECT_EQ(gate.Acquire(&d), Outcome::kQueued);
  EXPECT_EQ(gate.Acquire(&e), Outcome::kFull);
  // A released slot goes to the first in the queue, not to a newcomer.
  gate.Release(std::chrono::seconds(1));
  EXPECT_EQ(c.slots, 1);
  EXPECT_EQ(d.slots, 0);
  EXPECT_EQ(gate.Acquire(&e), Outcome::kQueued);
  // A waiter that gives up leaves the queue; one granted already cannot.
  EXPECT_TRUE(gate.Cancel(&d));
  EXPECT_FALSE(gate.Cancel(&c));
  gate.Release(std::chrono::seconds(1));
  EXPECT_EQ(d.slots, 0);
  EXPECT_EQ(e.slots, 1);
  gate.Release(std::chrono::seconds(1));
  gate.Release(std::chrono::seconds(1));
  EXPECT_EQ(gate.Acquire(&a), Outcome::kGranted);
  EXPECT_EQ(gate.Acquire(&b), Outcome::kGranted);
}

TEST(UploadGateTest, RetryAfterGrowsWithTheQueueAndTheTimeASlotIsHeld) {
  UploadGate gate(1, 100);
  Waiter first;
  ASSERT_EQ(gate.Acquire(&first), Outcome::kGranted);
  EXPECT_EQ(gate.RetryAfterSeconds(), 1);  // nobody waiting, slots held about a second
  // Slots held for 10 s each, and nine waiting: about 100 s, said as 60.
  for (int i = 0; i < 20; ++i) {
    gate.Release(std::chrono::seconds(10));
    ASSERT_EQ(gate.Acquire(&first), Outcome::kGranted);
  }
  EXPECT_EQ(gate.RetryAfterSeconds(), 10);
  std::vector<Waiter> waiting(9);
  for (Waiter& w : waiting) ASSERT_EQ(gate.Acquire(&w), Outcome::kQueued);
  EXPECT_EQ(gate.RetryAfterSeconds(), 60);
}

}  // namespace
}  // namespace velmora::server
