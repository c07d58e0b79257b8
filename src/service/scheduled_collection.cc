/*
 * Runs Collect on its own thread once per interval until the destructor sets stopping_ and wakes
 * the thread. Each successful run is passed to Metrics::Collected and logged on standard error; a
 * failed run is only logged.
 */
#include "service/scheduled_collection.h"

#include <iostream>

namespace velmora::service {

ScheduledCollection::ScheduledCollection(store::Store& store, const CollectSettings& settings,
                                         std::chrono::seconds interval, Metrics& metrics)
    : store_(store), settings_(settings), interval_(interval), metrics_(metrics), thread_([this] { Loop(); }) {}

ScheduledCollection::~ScheduledCollection() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Set under the lock so the wait predicate in Loop cannot check the flag and then sleep past
    // the change.
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

bool ScheduledCollection::Stopping() {
  std::lock_guard<std::mutex> lock(mu_);
  return stopping_;
}

void ScheduledCollection::Loop() {
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(mu_);
      // With a predicate, wait_for returns true only when stopping_ is set, so a timeout starts a
      // run and a spurious wakeup waits again.
      if (wake_.wait_for(lock, interval_, [this] { return stopping_; })) return;
    }
    // The lock is released before collecting, so the destructor can set stopping_ during a run;
    // Collect polls Stopping() to end early.
    base::Result<CollectReport> report = Collect(store_, settings_, [this] { return Stopping(); });
    if (!report.ok()) {
      // A busy collector is logged as "skipped" and is not counted in the metrics.
      const bool busy = report.error().message() == store::kCollectorBusy;
      std::cerr << (busy ? "gc: skipped: " : "gc: ") << report.error().message() << "\n" << std::flush;
      continue;
    }
    metrics_.Collected(*report);
    std::cerr << "gc: freed " << report->freed_blocks << " blocks (" << report->freed_bytes << " bytes), expired "
              << report->expired_uploads << " uploads, released " << report->released_pins << " pins\n"
              << std::flush;
  }
}

}  // namespace velmora::service
