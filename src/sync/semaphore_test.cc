#include "sync/semaphore.h"

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "gtest/gtest.h"

namespace velmora::sync {
namespace {

using std::chrono::milliseconds;

std::shared_ptr<Context> Cancelled() {
  auto ctx = Context::WithCancel(Context::Background());
  ctx->Cancel();
  return ctx;
}

// Whether someone is queued: an acquisition of nothing under a cancelled
// context succeeds exactly when the queue is empty.
bool QueueEmpty(WeightedSemaphore& sem) { return sem.Acquire(*Cancelled(), 0).ok(); }

void WaitUntilQueued(WeightedSemaphore& sem) {
  while (QueueEmpty(sem)) std::this_thread::yield();
}

std::future<base::Status> AcquireAsync(WeightedSemaphore& sem, Context& ctx, std::int64_t n) {
  return std::async(std::launch::async, [&sem, &ctx, n] { return sem.Acquire(ctx, n); });
}

bool Finished(std::future<base::Status>& f, milliseconds wait = milliseconds(0)) {
  return f.wait_for(wait) == std::future_status::ready;
}

TEST(WeightedSemaphoreTest, FreeUnitIsTakenAtOnceEvenUnderACancelledContext) {
  WeightedSemaphore sem(2);
  auto cancelled = Cancelled();
  EXPECT_TRUE(sem.Acquire(*cancelled, 1).ok());
  EXPECT_TRUE(sem.Acquire(*cancelled, 1).ok());
  // Now full: a cancelled caller gives up at once with the context's error.
  base::Status full = sem.Acquire(*cancelled, 1);
  ASSERT_FALSE(full.ok());
  EXPECT_EQ(full.error().message(), "context canceled");
  sem.Release(2);
  EXPECT_TRUE(sem.Acquire(*cancelled, 2).ok());
}

TEST(WeightedSemaphoreTest, QueuedCallerWaitsForARelease) {
  WeightedSemaphore sem(1);
  auto ctx = Context::Background();
  ASSERT_TRUE(sem.Acquire(*ctx, 1).ok());
  auto waiter = AcquireAsync(sem, *ctx, 1);
  WaitUntilQueued(sem);
  EXPECT_FALSE(Finished(waiter, milliseconds(20)));
  sem.Release(1);
  EXPECT_TRUE(waiter.get().ok());
  EXPECT_TRUE(QueueEmpty(sem));
}

TEST(WeightedSemaphoreTest, CancellingAQueuedCallerFailsItAndLeavesTheUnitsAlone) {
  WeightedSemaphore sem(1);
  auto background = Context::Background();
  ASSERT_TRUE(sem.Acquire(*background, 1).ok());
  auto ctx = Context::WithCancel(background);
  auto waiter = AcquireAsync(sem, *ctx, 1);
  WaitUntilQueued(sem);
  ctx->Cancel();
  base::Status status = waiter.get();
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().message(), "context canceled");
  EXPECT_TRUE(QueueEmpty(sem));
  // The unit is still held by the first caller: nothing was granted or lost.
  EXPECT_FALSE(sem.Acquire(*Cancelled(), 1).ok());
  sem.Release(1);
  EXPECT_TRUE(sem.Acquire(*Cancelled(), 1).ok());
}

TEST(WeightedSemaphoreTest, ANewcomerNeverOvertakesTheQueue) {
  WeightedSemaphore sem(3);
  auto ctx = Context::Background();
  ASSERT_TRUE(sem.Acquire(*ctx, 3).ok());
  auto big = AcquireAsync(sem, *ctx, 2);
  WaitUntilQueued(sem);
  sem.Release(1);  // one free unit, but the caller at the front needs two
  EXPECT_FALSE(sem.Acquire(*Cancelled(), 1).ok());
  auto small = AcquireAsync(sem, *ctx, 1);
  EXPECT_FALSE(Finished(small, milliseconds(20)));
  EXPECT_FALSE(Finished(big));

  sem.Release(1);  // two free: the front is granted, the one behind waits
  EXPECT_TRUE(big.get().ok());
  EXPECT_FALSE(Finished(small, milliseconds(20)));
  sem.Release(2);
  EXPECT_TRUE(small.get().ok());
}

TEST(WeightedSemaphoreTest, ReleaseGrantsQueuedCallersWhileUnitsAreFree) {
  WeightedSemaphore sem(3);
  auto ctx = Context::Background();
  ASSERT_TRUE(sem.Acquire(*ctx, 3).ok());
  std::vector<std::future<base::Status>> waiters;
  for (int i = 0; i < 3; ++i) waiters.push_back(AcquireAsync(sem, *ctx, 1));
  WaitUntilQueued(sem);
  std::this_thread::sleep_for(milliseconds(20));  // let all three queue
  sem.Release(3);
  for (auto& w : waiters) EXPECT_TRUE(w.get().ok());
  EXPECT_FALSE(sem.Acquire(*Cancelled(), 1).ok());  // all three units are held
}

TEST(WeightedSemaphoreTest, CancelledFrontLetsTheCallersBehindThrough) {
  WeightedSemaphore sem(2);
  auto background = Context::Background();
  ASSERT_TRUE(sem.Acquire(*background, 1).ok());
  auto front_ctx = Context::WithCancel(background);
  auto front = AcquireAsync(sem, *front_ctx, 2);
  WaitUntilQueued(sem);
  auto behind = AcquireAsync(sem, *background, 1);
  EXPECT_FALSE(Finished(behind, milliseconds(20)));
  front_ctx->Cancel();  // no release: the free unit must go to the caller behind
  EXPECT_FALSE(front.get().ok());
  EXPECT_TRUE(behind.get().ok());
}

TEST(WeightedSemaphoreTest, AGrantWinsOverACancellationRightAfterIt) {
  for (int round = 0; round < 300; ++round) {
    WeightedSemaphore sem(1);
    auto background = Context::Background();
    ASSERT_TRUE(sem.Acquire(*background, 1).ok());
    auto ctx = Context::WithCancel(background);
    auto waiter = AcquireAsync(sem, *ctx, 1);
    WaitUntilQueued(sem);
    sem.Release(1);
    ctx->Cancel();
    ASSERT_TRUE(waiter.get().ok()) << "round " << round;
    // The waiter owns the unit.
    ASSERT_FALSE(sem.Acquire(*Cancelled(), 1).ok());
  }
}

TEST(WeightedSemaphoreTest, ACancelledCallerIsNotGrantedByALaterRelease) {
  for (int round = 0; round < 300; ++round) {
    WeightedSemaphore sem(1);
    auto background = Context::Background();
    ASSERT_TRUE(sem.Acquire(*background, 1).ok());
    auto ctx = Context::WithCancel(background);
    auto waiter = AcquireAsync(sem, *ctx, 1);
    WaitUntilQueued(sem);
    ctx->Cancel();
    sem.Release(1);
    ASSERT_FALSE(waiter.get().ok()) << "round " << round;
    // The unit is free again.
    ASSERT_TRUE(sem.Acquire(*Cancelled(), 1).ok());
  }
}

TEST(WeightedSemaphoreTest, RequestLargerThanCapacityWaitsOnlyForCancellation) {
  WeightedSemaphore sem(2);
  auto background = Context::Background();
  auto ctx = Context::WithCancel(background);
  ASSERT_TRUE(sem.Acquire(*background, 1).ok());
  auto huge = AcquireAsync(sem, *ctx, 3);
  // It does not hold up others.
  EXPECT_TRUE(sem.Acquire(*background, 1).ok());
  sem.Release(2);
  EXPECT_FALSE(Finished(huge, milliseconds(20)));
  ctx->Cancel();
  EXPECT_FALSE(huge.get().ok());
}

// Many threads take and give back units while some of them are cancelled:
// never more than the capacity is held, every grant is matched by a release,
// and at the end every unit is free and nobody is queued.
TEST(WeightedSemaphoreTest, ManyThreadsNeverExceedTheCapacity) {
  constexpr int kCapacity = 5;
  constexpr int kThreads = 16;
  constexpr int kRounds = 200;
  WeightedSemaphore sem(kCapacity);
  std::atomic<int> in_use{0};
  std::atomic<int> peak{0};
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      std::mt19937 rng(t);
      for (int i = 0; i < kRounds; ++i) {
        auto ctx = Context::WithCancel(Context::Background());
        const std::int64_t n = 1 + static_cast<std::int64_t>(rng() % 2);
        std::thread canceller;
        if (rng() % 4 == 0) canceller = std::thread([ctx] { ctx->Cancel(); });
        base::Status status = sem.Acquire(*ctx, n);
        if (status.ok()) {
          int now = in_use.fetch_add(static_cast<int>(n)) + static_cast<int>(n);
          int seen = peak.load();
          while (now > seen && !peak.compare_exchange_weak(seen, now)) {}
          std::this_thread::yield();
          in_use.fetch_sub(static_cast<int>(n));
          sem.Release(n);
        } else {
          EXPECT_EQ(status.error().message(), "context canceled");
          failures.fetch_add(1);
        }
        if (canceller.joinable()) canceller.join();
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_LE(peak.load(), kCapacity);
  EXPECT_GT(peak.load(), 1);
  EXPECT_TRUE(sem.Acquire(*Cancelled(), kCapacity).ok());
}

}  // namespace
}  // namespace velmora::sync
