#include "sync/semaphore.h"

#include <cstdlib>

namespace velmora::sync {

WeightedSemaphore::WeightedSemaphore(std::int64_t capacity) : capacity_(capacity) {}

base::Status WeightedSemaphore::Acquire(Context& ctx, std::int64_t n) {
  Waiter self;
  self.n = n;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (capacity_ - held_ >= n && waiters_.empty()) {
      held_ += n;
      return base::OkStatus();
    }
    self.queued = n <= capacity_;
    if (self.queued) self.place = waiters_.insert(waiters_.end(), &self);
  }

  // Registered outside mu_: on a context that is already cancelled the
  // callback runs right here, and it takes mu_ itself. Whichever of a grant
  // and the cancellation takes mu_ first decides.
  const std::uint64_t callback = ctx.OnCancel([this, &self] {
    std::lock_guard<std::mutex> lock(mu_);
    if (self.granted) return;
    self.cancelled = true;
    if (self.queued) {
      const bool at_front = self.place == waiters_.begin();
      waiters_.erase(self.place);
      // Leaving the front may let the callers behind through.
      if (at_front) GrantWaitersLocked();
    }
    self.cv.notify_one();
  });

  bool granted;
  {
    std::unique_lock<std::mutex> lock(mu_);
    self.cv.wait(lock, [&self] { return self.granted || self.cancelled; });
    granted = self.granted;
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
