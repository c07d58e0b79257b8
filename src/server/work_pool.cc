#include "server/work_pool.h"

#include <chrono>

namespace velmora::server {
namespace {

// How long a thread without a job keeps looking before it sleeps.
constexpr std::chrono::microseconds kSpin{20};

void Pause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

}  // namespace

WorkPool::WorkPool(int threads, std::size_t max_queue) : ring_(max_queue < 1 ? 1 : max_queue) {
  for (int i = 0; i < (threads < 1 ? 1 : threads); ++i) threads_.emplace_back([this] { Work(); });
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
    ring_[(head_ + count_) % ring_.size()] = std::move(job);
    ++count_;
    queued_.store(count_, std::memory_order_release);
    wake = sleeping_ > 0 && static_cast<int>(count_) > spinning_;
  }
  if (wake) wake_.notify_one();
  return true;
}

bool WorkPool::Pop(Job& job) {
  if (count_ == 0) return false;
  job = std::move(ring_[head_]);
  ring_[head_] = nullptr;
  head_ = (head_ + 1) % ring_.size();
  --count_;
  queued_.store(count_, std::memory_order_release);
  return true;
}

void WorkPool::Work() {
  Job job;
  std::unique_lock<std::mutex> lock(mu_);
  for (;;) {
    if (Pop(job)) {
      lock.unlock();
      job();
      job = nullptr;
      // Look for the next job for a moment before sleeping.
      lock.lock();
      ++spinning_;
      lock.unlock();
      const auto until = std::chrono::steady_clock::now() + kSpin;
      while (queued_.load(std::memory_order_acquire) == 0 && std::chrono::steady_clock::now() < until) Pause();
      lock.lock();
      --spinning_;
      continue;
    }
    if (stopping_) return;
    ++sleeping_;
    wake_.wait(lock, [this] { return count_ > 0 || stopping_; });
    --sleeping_;
  }
}

}  // namespace velmora::server
