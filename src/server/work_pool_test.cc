/*
 * Checks that the pool runs every posted job, including those still queued when it is destroyed,
 * and that a queue of two refuses a third job while the only thread is held.
 */
#include "server/work_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

namespace velmora::server {
namespace {

TEST(WorkPoolTest, RunsEveryJobAlsoThoseQueuedAtTheEnd) {
  std::atomic<int> ran{0};
  {
    WorkPool pool(3, 10000);
    for (int i = 0; i < 5000; ++i) ASSERT_TRUE(pool.Post([&ran] { ++ran; }));
  }
  EXPECT_EQ(ran, 5000);
}

TEST(WorkPoolTest, AFullQueueRefusesAJob) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<void> started;
  std::atomic<int> ran{0};
  {
    WorkPool pool(1, 2);
    ASSERT_TRUE(pool.Post([&] {
      started.set_value();
      released.wait();
    }));
    // Once the first job has started it has left the queue, so both queue places are free for the
    // next two posts.
    started.get_future().wait();  // the only thread is busy: jobs queue
    EXPECT_TRUE(pool.Post([&ran] { ++ran; }));
    EXPECT_TRUE(pool.Post([&ran] { ++ran; }));
    EXPECT_FALSE(pool.Post([&ran] { ++ran; }));
    release.set_value();
  }
  EXPECT_EQ(ran, 2);
}

}  // namespace
}  // namespace velmora::server
