#include "server/work_pool.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>

#include "server/look_awhile.h"

namespace velmora::server {

WorkPool::WorkPool(int threads, std::size_t max_queue, int nice)
    : ring_(max_queue < 1 ? 1 : max_queue),
      states_(static_cast<std::size_t>(threads < 1 ? 1 : threads)),
      cores_(std::max(1, static_cast<int>(std::thread::hardware_concurrency()))) {
  for (std::size_t i = 0; i < states_.size(); ++i) {
    states_[i] = kLooking;
    threads_.emplace_back([this, i, nice] { Work(i, nice); });
  }
}

WorkPool::~WorkPool() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

bool WorkPool::Post(Job job) {
  bool wake = false;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (count_ == ring_.size()) return false;
    const Clock::time_point now = Clock::now();
    ring_[(head_ + count_) % ring_.size()] = Queued{std::move(job), now};
    ++count_;
    queued_.store(count_, std::memory_order_release);
    // Nobody can take it soon, or nobody watches the awake ones yet.
    wake = sleeping_ > 0 && (Stuck() || !watching_);
  }
  if (wake) wake_.notify_one();
  return true;
}

bool WorkPool::Stuck() const {
  const Clock::time_point at = Clock::now();
  const std::int64_t now = at.time_since_epoch().count();
  const std::int64_t stuck = std::chrono::duration_cast<Clock::duration>(kStuck).count();
  int fresh = 0;  // awake threads not blocked in a job
  for (const auto& state : states_) {
    const std::int64_t since = state.load(std::memory_order_relaxed);
    if (since == kLooking || (since > 0 && now - since < stuck)) ++fresh;
  }
  // None that can take the job; or the oldest has waited long, and more
  // threads could run at once (no more than there are cores: beyond that
  // they would only take the processor from each other).
  return fresh == 0 || (count_ > 0 && at - ring_[head_].since > kStuck && fresh < cores_);
}

bool WorkPool::Pop(std::size_t index, Job& job) {
  if (count_ == 0) return false;
  states_[index].store(std::max<std::int64_t>(1, Clock::now().time_since_epoch().count()), std::memory_order_relaxed);
  job = std::move(ring_[head_].job);
  ring_[head_].job = nullptr;
  head_ = (head_ + 1) % ring_.size();
  --count_;
  queued_.store(count_, std::memory_order_release);
  return true;
}

void WorkPool::Work(std::size_t index, int nice) {
  // Linux schedules threads one by one: this thread's niceness alone.
  if (nice != 0) setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), getpriority(PRIO_PROCESS, 0) + nice);
  Job job;
  std::unique_lock<std::mutex> lock(mu_);
  for (;;) {
    if (Pop(index, job)) {
      lock.unlock();
      job();
      job = nullptr;
      states_[index].store(kLooking, std::memory_order_relaxed);
      // Look for the next job for a moment before sleeping; one thread at
      // a time, since two looking would only take turns on the processor.
      if (looking_.exchange(true, std::memory_order_acq_rel) == false) {
        LookAwhile([this] { return queued_.load(std::memory_order_acquire) != 0; });
        looking_.store(false, std::memory_order_release);
      }
      lock.lock();
      continue;
    }
    if (stopping_) return;
    states_[index].store(kSleeping, std::memory_order_relaxed);
    ++sleeping_;
    while (!stopping_ && !(count_ > 0 && Stuck())) {
      if (!watching_ && sleeping_ < static_cast<int>(states_.size())) {
        // Others are awake: watch that their jobs do not get stuck.
        watching_ = true;
        wake_.wait_for(lock, kStuck);
        watching_ = false;
      } else {
        wake_.wait(lock);
      }
    }
    --sleeping_;
    states_[index].store(kLooking, std::memory_order_relaxed);
  }
}

}  // namespace velmora::server
