// The collector: it keeps each site's history to its kept deploys, expires
// the uploads nobody committed, deletes the blocks nothing holds any more
// and gives their space back to the file system. `velmora-service gc` runs
// it once; `serve` runs it on a schedule.
//
// It works in small steps (a batch of blocks, a few MiB of space), each one
// store call, and pauses between them, so that requests served meanwhile
// wait for it a moment at most; an upload or a commit running at the same
// time loses nothing, since what it holds is never collected. Among
// processes that share a database, one collects at a time.
#ifndef VELMORA_SERVICE_COLLECTOR_H_
#define VELMORA_SERVICE_COLLECTOR_H_

#include <chrono>
#include <cstdint>
#include <functional>

#include "base/error.h"
#include "store/store.h"

namespace velmora::service {

struct CollectSettings {
  int keep = 20;                                    // history entries each site keeps
  std::chrono::seconds expire_uploads{24 * 3600};  // after an upload's last part
};

struct CollectReport {
  std::int64_t expired_uploads = 0;
  std::int64_t dropped_entries = 0;
  std::int64_t released_pins = 0;
  std::int64_t freed_blocks = 0;
  std::int64_t freed_bytes = 0;
};

// Runs one collection, holding the collector's turn (Error(kCollectorBusy)
// while another process holds it). `stopping` is asked between steps;
// when it answers true, the collection ends early with what it did so far.
base::Result<CollectReport> Collect(store::Store& store, const CollectSettings& settings,
                                    const std::function<bool()>& stopping = [] { return false; });

}  // namespace velmora::service

#endif  // VELMORA_SERVICE_COLLECTOR_H_
