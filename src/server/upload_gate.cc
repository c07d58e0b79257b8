/*
 * Counts free upload slots under one mutex and queues waiters first in, first out behind them, up
 * to a limit. Acquire grants a slot only when one is free and nobody waits, so a newcomer never
 * jumps the queue. Release hands a returned slot straight to the front waiter.
 */
#include "server/upload_gate.h"

#include <algorithm>
#include <cmath>

namespace velmora::server {

UploadGate::Outcome UploadGate::Acquire(Waiter* waiter) {
  std::lock_guard<std::mutex> lock(mu_);
  if (free_ > 0 && waiting_.empty()) {
    --free_;
    return Outcome::kGranted;
  }
  if (static_cast<int>(waiting_.size()) >= queue_limit_) return Outcome::kFull;
  waiting_.push_back(waiter);
  return Outcome::kQueued;
}

bool UploadGate::Cancel(Waiter* waiter) {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = std::find(waiting_.begin(), waiting_.end(), waiter);
  if (it == waiting_.end()) return false;
  waiting_.erase(it);
  return true;
}

void UploadGate::Release(std::chrono::steady_clock::duration held) {
  Waiter* next = nullptr;
  {
    std::lock_guard<std::mutex> lock(mu_);
    const double seconds = std::chrono::duration<double>(held).count();
    // The newest hold weighs a fifth: from the starting 1.0, a 10 s hold gives 0.8 + 2 = 2.8.
    mean_hold_seconds_ = 0.8 * mean_hold_seconds_ + 0.2 * seconds;
    if (waiting_.empty()) {
      ++free_;
    } else {
      next = waiting_.front();
      waiting_.pop_front();
    }
  }
  // OnSlot runs after the lock is dropped, so a waiter may call back into the gate.
  if (next) next->OnSlot();
}

int UploadGate::RetryAfterSeconds() const {
  std::lock_guard<std::mutex> lock(mu_);
  // The size plus one counts the caller itself: 9 waiting, a 10 s mean and 1 slot give 100,
  // clamped to 60.
  const double wait = static_cast<double>(waiting_.size() + 1) * mean_hold_seconds_ / slots_;
  return std::clamp(static_cast<int>(std::ceil(wait)), 1, 60);
}

}  // namespace velmora::server
