// A weighted semaphore with first-come-first-served queueing.
//
// Rules:
//  - Acquire succeeds at once when enough units are free and nobody is
//    queued, even under a context that is already cancelled.
//  - Otherwise the caller queues behind everyone before it and waits until it
//    is granted its units or its context is cancelled, whichever comes first.
//    A caller granted its units returns success and owns them even when its
//    context is cancelled before it wakes (the grant wins); a caller whose
//    cancellation came first leaves the queue at once and is never granted.
//  - Release returns units and grants queued callers in order for as long as
//    the caller at the front fits; a large request at the front is not
//    overtaken by smaller ones behind it.
//
// Thread safety: every member is safe from any thread; `mu_` guards `held_`
// and `waiters_` and every Waiter in the queue. The object must outlive every
// Acquire and Release on it (PutCar shares it with its upload threads through
// a shared_ptr).
#ifndef VELMORA_SYNC_SEMAPHORE_H_
#define VELMORA_SYNC_SEMAPHORE_H_

#include <condition_variable>
#include <cstdint>
#include <list>
#include <mutex>

#include "base/error.h"
#include "sync/context.h"

namespace velmora::sync {

class WeightedSemaphore {
 public:
  explicit WeightedSemaphore(std::int64_t capacity);
  WeightedSemaphore(const WeightedSemaphore&) = delete;
  WeightedSemaphore& operator=(const WeightedSemaphore&) = delete;

  // Takes `n` units, waiting as described above. On failure returns the
  // context's error ("context canceled") and holds nothing. A request larger
  // than the capacity never succeeds; it waits for the cancellation without
  // holding up the queue.
  base::Status Acquire(Context& ctx, std::int64_t n);

  // Returns `n` units. Releasing more than is held is a programming error
  // and aborts the process.
  void Release(std::int64_t n);

 private:
  // One queued caller; lives on the caller's stack for the whole Acquire.
  struct Waiter {
    std::int64_t n = 0;
    bool queued = false;                 // in waiters_ (never for more than the capacity)
    std::list<Waiter*>::iterator place;  // its place there while queued
    bool granted = false;
    bool cancelled = false;
    std::condition_variable cv;
  };

  // Grants the callers at the front of the queue while they fit. Requires mu_.
  void GrantWaitersLocked();

  const std::int64_t capacity_;
  std::mutex mu_;
  std::int64_t held_ = 0;
  std::list<Waiter*> waiters_;
};

}  // namespace velmora::sync

#endif  // VELMORA_SYNC_SEMAPHORE_H_
