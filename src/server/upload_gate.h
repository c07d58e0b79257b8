// The upload slots: how many uploads may have their body read and handled
// at once, with a short queue in front. An upload without a free slot
// waits in the queue (first in, first out); when the queue is full, or its
// wait is over, it is answered 503 with a Retry-After sized to the queue.
//
// Thread safety: every member may be called from any thread. OnSlot is
// called on the thread that released the slot, so it must only hand the
// news to its owner's loop.
#ifndef VELMORA_SERVER_UPLOAD_GATE_H_
#define VELMORA_SERVER_UPLOAD_GATE_H_

#include <chrono>
#include <deque>
#include <mutex>

namespace velmora::server {

class UploadGate {
 public:
  class Waiter {
   public:
    virtual void OnSlot() = 0;

   protected:
    virtual ~Waiter() = default;
  };

  enum class Outcome { kGranted, kQueued, kFull };

  UploadGate(int slots, int queue) : free_(slots < 1 ? 1 : slots), slots_(free_), queue_limit_(queue) {}

  // A slot now (kGranted), later through waiter->OnSlot (kQueued), or none.
  Outcome Acquire(UploadGate::Waiter* waiter);
  // Takes a queued waiter out: true when it was still waiting, false when
  // its slot was granted meanwhile (OnSlot has been or is being called).
  bool Cancel(UploadGate::Waiter* waiter);
  // Gives a slot back after it was held for `held`; the first waiter gets it.
  void Release(std::chrono::steady_clock::duration held);
  // Seconds a refused upload should wait before trying again: the time
  // the queue ahead of it would take, from 1 to 60.
  int RetryAfterSeconds() const;

 private:
  mutable std::mutex mu_;  // guards everything below
  int free_;
  const int slots_;
  const int queue_limit_;
  std::deque<Waiter*> waiting_;
  double mean_hold_seconds_ = 1.0;  // a moving average of how long a slot is held
};

}  // namespace velmora::server

#endif  // VELMORA_SERVER_UPLOAD_GATE_H_
