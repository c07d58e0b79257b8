/*
 * Tests WaitGroup from several threads: Wait returning at once on a zero count, blocking until the
 * last Done, many tasks seen by several waiters, destroying the group right after Wait returns,
 * and abort when the count goes below zero.
 */
#include "sync/wait_group.h"

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "gtest/gtest.h"

namespace velmora::sync {
namespace {

TEST(WaitGroupTest, WaitReturnsAtOnceWhenNothingIsCounted) {
  WaitGroup wg;
  wg.Wait();
  wg.Add(2);
  wg.Done();
  wg.Done();
  wg.Wait();
}

TEST(WaitGroupTest, WaitBlocksUntilEveryTaskIsDone) {
  WaitGroup wg;
  wg.Add(1);
  auto waiter = std::async(std::launch::async, [&wg] { wg.Wait(); });
  // Twenty milliseconds without a return shows Wait blocking while the count is one; the wait only
  // samples it, it cannot prove it would block forever.
  EXPECT_EQ(waiter.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout);
  wg.Done();
  waiter.get();
}

TEST(WaitGroupTest, ManyTasksAndManyWaiters) {
  constexpr int kTasks = 64;
  for (int round = 0; round < 20; ++round) {
    WaitGroup wg;
    std::atomic<int> done{0};
    std::vector<std::thread> tasks;
    for (int i = 0; i < kTasks; ++i) {
      // Add runs before its task thread starts, so that task's Done can never bring the count
      // below zero and abort the process.
      wg.Add(1);
      tasks.emplace_back([&] {
        done.fetch_add(1);
        wg.Done();
      });
    }
    std::vector<std::thread> waiters;
    for (int i = 0; i < 4; ++i) {
      waiters.emplace_back([&] {
        wg.Wait();
        // Every task's fetch_add happens before its Done, so a waiter released at zero must see
        // all kTasks increments.
        EXPECT_EQ(done.load(), kTasks);
      });
    }
    for (auto& t : waiters) t.join();
    for (auto& t : tasks) t.join();
  }
}

// The owner may destroy the group as soon as Wait returns, while the task that
// called Done is still finishing.
TEST(WaitGroupTest, OwnerMayDestroyTheGroupRightAfterWait) {
  for (int round = 0; round < 200; ++round) {
    auto wg = std::make_unique<WaitGroup>();
    wg->Add(1);
    // The thread holds only a raw pointer, so the reset below may free the group while Done is
    // still returning; repeated for 200 rounds to meet that timing.
    std::thread task([raw = wg.get()] { raw->Done(); });
    wg->Wait();
    wg.reset();
    task.join();
  }
}

TEST(WaitGroupDeathTest, NegativeCountAborts) {
  WaitGroup wg;
  EXPECT_DEATH(wg.Done(), "");
}

}  // namespace
}  // namespace velmora::sync
