/*
 * Keeps a mutex-guarded task count that Add and Done change, aborting below zero and waking every
 * waiter at zero; Wait blocks until zero.
 */
#include "sync/wait_group.h"

#include <cstdlib>

namespace velmora::sync {

void WaitGroup::Add(std::int64_t delta) {
  std::lock_guard<std::mutex> lock(mu_);
  count_ += delta;
  if (count_ < 0) std::abort();  // more Done than Add
  if (count_ == 0) cv_.notify_all();
}

void WaitGroup::Done() { Add(-1); }

void WaitGroup::Wait() {
  std::unique_lock<std::mutex> lock(mu_);
  cv_.wait(lock, [this] { return count_ == 0; });
}

}  // namespace velmora::sync
