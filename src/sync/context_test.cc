/*
 * Tests Context from one and from many threads. It covers idempotent Cancel, parent-to-child
 * propagation, late and removed callbacks, RemoveOnCancel waiting for a running callback, WaitFor,
 * and children created and destroyed while their parent is cancelled.
 */
#include "sync/context.h"

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "gtest/gtest.h"

namespace velmora::sync {
namespace {

using std::chrono::milliseconds;

TEST(ContextTest, CancelSetsTheErrorAndIsIdempotent) {
  auto ctx = Context::WithCancel(Context::Background());
  EXPECT_FALSE(ctx->Cancelled());
  EXPECT_FALSE(ctx->Err().has_value());
  int runs = 0;
  ctx->OnCancel([&runs] { ++runs; });
  ctx->Cancel();
  ctx->Cancel();
  EXPECT_TRUE(ctx->Cancelled());
  ASSERT_TRUE(ctx->Err().has_value());
  EXPECT_EQ(ctx->Err()->message(), "context canceled");
  // The second Cancel returns early, so the callback ran once.
  EXPECT_EQ(runs, 1);
}

TEST(ContextTest, CancelFromManyThreadsRunsEachCallbackOnce) {
  for (int round = 0; round < 50; ++round) {
    auto ctx = Context::WithCancel(Context::Background());
    std::atomic<int> runs{0};
    for (int i = 0; i < 8; ++i) ctx->OnCancel([&runs] { runs.fetch_add(1); });
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) threads.emplace_back([ctx] { ctx->Cancel(); });
    for (auto& t : threads) t.join();
    // Eight threads race to Cancel, and only the one that sets cancelled_ runs the eight
    // callbacks.
    EXPECT_EQ(runs.load(), 8);
  }
}

TEST(ContextTest, ParentCancelsItsChildrenButNotTheOtherWay) {
  auto parent = Context::WithCancel(Context::Background());
  auto a = Context::WithCancel(parent);
  auto b = Context::WithCancel(a);
  b->Cancel();
  // b's cancel does not reach its parent a.
  EXPECT_FALSE(a->Cancelled());
  auto c = Context::WithCancel(a);
  parent->Cancel();
  EXPECT_TRUE(a->Cancelled());
  // c, made after b's cancel, is still cancelled through a when parent is.
  EXPECT_TRUE(c->Cancelled());
  // A child of a cancelled context starts cancelled.
  EXPECT_TRUE(Context::WithCancel(parent)->Cancelled());
}

TEST(ContextTest, OnCancelAfterCancelRunsAtOnceAndRemovedCallbacksDoNotRun) {
  auto ctx = Context::WithCancel(Context::Background());
  bool removed_ran = false;
  auto id = ctx->OnCancel([&removed_ran] { removed_ran = true; });
  // Removed before the cancel, so the swap in Cancel never sees it.
  ctx->RemoveOnCancel(id);
  ctx->Cancel();
  EXPECT_FALSE(removed_ran);
  bool late_ran = false;
  ctx->OnCancel([&late_ran] { late_ran = true; });
  EXPECT_TRUE(late_ran);
}

TEST(ContextTest, RemoveOnCancelWaitsForARunningCallback) {
  auto ctx = Context::WithCancel(Context::Background());
  std::promise<void> started;
  std::promise<void> release;
  std::atomic<bool> finished{false};
  auto release_future = release.get_future();
  auto id = ctx->OnCancel([&] {
    started.set_value();
    release_future.wait();
    finished = true;
  });
  std::thread canceller([ctx] { ctx->Cancel(); });
  started.get_future().wait();
  auto remover = std::async(std::launch::async, [&] {
    ctx->RemoveOnCancel(id);
    return finished.load();
  });
  // The remover must still be blocked after 20 ms, because running_callbacks_ stays true while the
  // callback waits on the canceller thread.
  EXPECT_EQ(remover.wait_for(milliseconds(20)), std::future_status::timeout);
  release.set_value();
  // True means RemoveOnCancel returned only after the callback had set finished.
  EXPECT_TRUE(remover.get());
  canceller.join();
}

TEST(ContextTest, WaitForSeesACancelFromAnotherThread) {
  auto ctx = Context::WithCancel(Context::Background());
  // Not cancelled, so the 1 ms wait times out and returns false.
  EXPECT_FALSE(ctx->WaitFor(milliseconds(1)));
  std::thread canceller([ctx] {
    std::this_thread::sleep_for(milliseconds(5));
    ctx->Cancel();
  });
  EXPECT_TRUE(ctx->WaitFor(std::chrono::seconds(30)));
  canceller.join();
}

// Children come and go on many threads while the parent is cancelled.
TEST(ContextTest, ChildrenDestroyedWhileTheParentIsCancelled) {
  for (int round = 0; round < 50; ++round) {
    auto parent = Context::WithCancel(Context::Background());
    std::atomic<int> cancelled_children{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 6; ++i) {
      threads.emplace_back([&] {
        for (int j = 0; j < 20; ++j) {
          auto child = Context::WithCancel(parent);
          // A child made after the parent's cancel starts cancelled through the immediate run in
          // OnCancel. A child destroyed during Cancel waits in RemoveOnCancel from its destructor.
          if (child->Cancelled()) cancelled_children.fetch_add(1);
        }
      });
    }
    threads.emplace_back([parent] { parent->Cancel(); });
    for (auto& t : threads) t.join();
    EXPECT_TRUE(parent->Cancelled());
    EXPECT_TRUE(Context::WithCancel(parent)->Cancelled());
  }
}

}  // namespace
}  // namespace velmora::sync
