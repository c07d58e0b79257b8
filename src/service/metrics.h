// The service's counters for /metrics: requests by kind and status, bytes
// received and sent, request durations as a histogram, upload parts in
// flight, and the collector's runs and the bytes it freed. serve records
// each answer from the HTTP server's access record; the figures of the
// store itself (blocks, bytes, open uploads) are read when the page is made.
//
// Thread safety: every call may be made from several threads at once.
#ifndef VELMORA_SERVICE_METRICS_H_
#define VELMORA_SERVICE_METRICS_H_

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "service/collector.h"
#include "store/records.h"

namespace velmora::service {

// One answered request.
struct Answered {
  std::string_view kind;  // one of Metrics::kKinds; any other counts as "other"
  int status = 0;
  std::uint64_t bytes_in = 0;   // the request: head and body, as far as they were read
  std::uint64_t bytes_out = 0;  // the answer: head and body, as far as they were sent
  double seconds = 0;           // from the request's first byte to its answer's end
};

class Metrics {
 public:
  // The kinds of request: the API's account and site requests, the upload
  // requests (init, upload, commit), a site's host, the /ipfs/ gateways,
  // and anything else.
  static constexpr std::array<std::string_view, 5> kKinds = {"api", "upload", "site", "ipfs", "other"};

  void Record(const Answered& answered);
  void PartStarted() { parts_in_flight_.fetch_add(1, std::memory_order_relaxed); }
  void PartEnded() { parts_in_flight_.fetch_sub(1, std::memory_order_relaxed); }
  void Collected(const CollectReport& report);

  // The page in the Prometheus text format (version 0.0.4), with the store's
  // figures when there are some.
  std::string Render(const std::optional<store::StoreStats>& stored) const;

 private:
  static constexpr std::array<double, 12> kBuckets = {0.005, 0.01, 0.025, 0.05, 0.1, 0.25,
                                                      0.5,   1,    2.5,   5,    10,  60};
  // What one kind of request counts. Statuses come from this program, so
  // the map holds a handful at most and, once it has one, never allocates.
  struct PerKind {
    std::map<int, std::uint64_t> statuses;
    std::array<std::uint64_t, kBuckets.size()> buckets{};  // each counts the requests at or below its bound
    std::uint64_t count = 0;
    double sum = 0;
  };

  std::atomic<std::int64_t> parts_in_flight_{0};
  mutable std::mutex mu_;  // guards everything below
  std::array<PerKind, kKinds.size()> kinds_;  // in the order of kKinds
  std::uint64_t bytes_in_ = 0;
  std::uint64_t bytes_out_ = 0;
  std::uint64_t collector_runs_ = 0;
  std::uint64_t collector_freed_bytes_ = 0;
  std::uint64_t collector_freed_blocks_ = 0;
};

}  // namespace velmora::service

#endif  // VELMORA_SERVICE_METRICS_H_
