// Counts tasks that are still running and lets one thread wait for all of
// them to end.
//
// Thread safety: every member is safe from any thread; `mu_` guards `count_`.
// Done notifies under the lock, so an owner may destroy the WaitGroup as soon
// as Wait returns, even while the last Done is still on its way out.
#ifndef VELMORA_SYNC_WAIT_GROUP_H_
#define VELMORA_SYNC_WAIT_GROUP_H_

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace velmora::sync {

class WaitGroup {
 public:
  WaitGroup() = default;
  WaitGroup(const WaitGroup&) = delete;
  WaitGroup& operator=(const WaitGroup&) = delete;

  // Adds `delta` (which may be negative) to the count. A count below zero is
  // a programming error and aborts the process.
  void Add(std::int64_t delta);
  // Add(-1).
  void Done();
  // Blocks until the count is zero.
  void Wait();

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::int64_t count_ = 0;
};

}  // namespace velmora::sync

#endif  // VELMORA_SYNC_WAIT_GROUP_H_
