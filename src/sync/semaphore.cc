#include "sync/semaphore.h"

#include <cstdlib>

namespace velmora::sync {

WeightedSemaphore::WeightedSemaphore(std::int64_t capacity) : capacity_(capacity) {}

base::Status WeightedSemaphore::Acquire(Context& ctx, std::int64_t n) {
  Waiter self;
  self.n = n;
  std::list<Waiter*>::iterator place;
  const bool queued = n <= capacity_;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (capacity_ - held_ >= n && waiters_.empty()) {
      held_ += n;
      return base::OkStatus();
    }
    if (queued) place = waiters_.insert(waiters_.end(), &self);
  }

  // Registered outside mu_: on a context that is already cancelled the
  // callback runs right here, and it takes mu_ itself.
  const std::uint64_t callback = ctx.OnCancel([this, &self] {
    std::lock_guard<std::mutex> lock(mu_);
    self.cancelled = true;
    self.cv.notify_one();
  });

  bool granted;
  {
    std::unique_lock<std::mutex> lock(mu_);
    self.cv.wait(lock, [&self] { return self.granted || self.cancelled; });
    granted = self.granted;
    if (!granted && queued) {
      const bool at_front = place == waiters_.begin();
      waiters_.erase(place);
      // Leaving the front may let the callers behind us through.
      if (at_front) GrantWaitersLocked();
    }
  }
  // After this no callback can touch `self` any more.
  ctx.RemoveOnCancel(callback);
  if (granted) return base::OkStatus();
  return base::Error(Context::kCanceled);
}

void WeightedSemaphore::Release(std::int64_t n) {
  std::lock_guard<std::mutex> lock(mu_);
  held_ -= n;
  if (held_ < 0) std::abort();  // released more than held
  GrantWaitersLocked();
}

void WeightedSemaphore::GrantWaitersLocked() {
  while (!waiters_.empty()) {
    Waiter* next = waiters_.front();
    if (capacity_ - held_ < next->n) break;
    held_ += next->n;
    next->granted = true;
    waiters_.pop_front();
    // Notified under mu_: the waiter cannot return and destroy itself before.
    next->cv.notify_one();
  }
}

}  // namespace velmora::sync
