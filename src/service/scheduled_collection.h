// The collector run by `serve` on a schedule: once every interval, on a
// thread of its own, each run logged on standard error and counted in the
// metrics.
#ifndef VELMORA_SERVICE_SCHEDULED_COLLECTION_H_
#define VELMORA_SERVICE_SCHEDULED_COLLECTION_H_

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "service/collector.h"
#include "service/metrics.h"
#include "store/store.h"

namespace velmora::service {

// The store and the metrics must outlive the object.
class ScheduledCollection {
 public:
  // Starts the thread: the first run comes one interval from now.
  ScheduledCollection(store::Store& store, const CollectSettings& settings, std::chrono::seconds interval,
                      Metrics& metrics);
  // Stops and waits for the thread; a run under way ends at its next step.
  ~ScheduledCollection();
  ScheduledCollection(const ScheduledCollection&) = delete;
  ScheduledCollection& operator=(const ScheduledCollection&) = delete;

 private:
  void Loop();
  bool Stopping();

  store::Store& store_;
  const CollectSettings settings_;
  const std::chrono::seconds interval_;
  Metrics& metrics_;
  std::mutex mu_;  // guards stopping_
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread thread_;  // last: started once everything above is set
};

}  // namespace velmora::service

#endif  // VELMORA_SERVICE_SCHEDULED_COLLECTION_H_
