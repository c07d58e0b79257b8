#include "sync/semaphore.h"

#include <cstdlib>

namespace velmora::sync {

WeightedSemaphore::WeightedSemaphore(std::int64_t capacity) : capacity_(capacity) {}

base::Status WeightedSemaphore::Acquire(Context& ctx, std::int64_t n) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (capacity_ - held_ >= n && waiters_.empty()) {
      held_ += n;
      return base::OkStatus();
    }
  }

  // The callback is in place before the caller queues, so a cancellation
  // cannot slip in between. It is registered outside mu_: on a context that
  // is already cancelled it runs right here, and it takes mu_ itself.
  // Whichever of a grant and the cancellation takes mu_ first decides.
  Waiter self;
  self.n = n;
  const std::uint64_t callback = ctx.OnCancel([this, &self] {
    std::lock_guard<std::mutex> lock(mu_);
    if (self.granted) return;
    self.cancelled = true;
    if (self.queued) {
      const bool at_front = self.place == waiters_.begin();
      waiters_.erase(self.place);
      self.queued = false;
      // Leaving the front may let the callers behind through.
      if (at_front) GrantWaitersLocked();
    }
    self.cv.notify_one();
  });

  bool granted;
  {
    std::unique_lock<std::mutex> lock(mu_);
    if (!self.cancelled) {
      // Units may have come free since the first look.
      if (capacity_ - held_ >= n && waiters_.empty()) {
        held_ += n;
        self.granted = true;
      } else if (n <= capacity_) {
        self.place = waiters_.insert(waiters_.end(), &self);
        self.queued = true;
      }
    }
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
    next->queued = false;
    waiters_.pop_front();
    // Notified under mu_: the waiter cannot return and destroy itself before.
    next->cv.notify_one();
  }
}

}  // namespace velmora::sync
