// The counters a long task (the import, the upload) reports its progress
// into. The task owns them and adds to them (and takes back what a failed
// attempt had counted), with relaxed operations; the
// progress line reads them from its own thread. Nothing else is ordered by
// them, so a reader may see one counter a step ahead of the other.
#ifndef VELMORA_BASE_PROGRESS_COUNTS_H_
#define VELMORA_BASE_PROGRESS_COUNTS_H_

#include <atomic>
#include <cstdint>

namespace velmora::base {

struct ProgressCounts {
  std::atomic<std::uint64_t> items{0};  // files read, parts sent
  std::atomic<std::uint64_t> bytes{0};

  void AddItem() { items.fetch_add(1, std::memory_order_relaxed); }
  void AddBytes(std::uint64_t n) { bytes.fetch_add(n, std::memory_order_relaxed); }
  // Takes back bytes counted before (sent by an attempt that failed).
  void TakeBackBytes(std::uint64_t n) { bytes.fetch_sub(n, std::memory_order_relaxed); }
};

}  // namespace velmora::base

#endif  // VELMORA_BASE_PROGRESS_COUNTS_H_
