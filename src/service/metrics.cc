/*
 * Keeps serve's Prometheus counters and renders them as text. Record files each answered request
 * under its kind with status, duration buckets, sum and byte totals; Collected adds a collector
 * run; Render writes every family in the text exposition format. One mutex guards all counters
 * except the atomic in-flight part gauge, and store statistics are passed in by the caller at
 * render time.
 */
#include "service/metrics.h"

#include <charconv>
#include <sstream>

namespace velmora::service {
namespace {

// The shortest text that reads back as `value`.
std::string Number(double value) {
  // 32 characters hold the shortest round-trip text of any double.
  char text[32];
  const std::to_chars_result end = std::to_chars(text, text + sizeof text, value);
  return std::string(text, end.ptr);
}

void Family(std::ostringstream& out, const char* name, const char* type, const char* help) {
  out << "# HELP " << name << " " << help << "\n# TYPE " << name << " " << type << "\n";
}

}  // namespace

void Metrics::Record(const Answered& answered) {
  std::size_t kind = 0;
  while (kind + 1 < kKinds.size() && kKinds[kind] != answered.kind) ++kind;  // "other", the last, when none
  std::lock_guard<std::mutex> lock(mu_);
  PerKind& counts = kinds_[kind];
  ++counts.statuses[answered.status];
  for (std::size_t i = 0; i < kBuckets.size(); ++i) {
    // Buckets are cumulative: a 0.3 s answer counts in every bucket whose bound is 0.3 or more, as
    // Prometheus histograms require.
    if (answered.seconds <= kBuckets[i]) ++counts.buckets[i];
  }
  ++counts.count;
  counts.sum += answered.seconds;
  bytes_in_ += answered.bytes_in;
  bytes_out_ += answered.bytes_out;
}

void Metrics::Collected(const CollectReport& report) {
  std::lock_guard<std::mutex> lock(mu_);
  ++collector_runs_;
  collector_freed_bytes_ += static_cast<std::uint64_t>(report.freed_bytes);
  collector_freed_blocks_ += static_cast<std::uint64_t>(report.freed_blocks);
}

std::string Metrics::Render(const std::optional<store::StoreStats>& stored) const {
  std::ostringstream out;
  // The lock is held for the whole render so counts across families come from one moment; the
  // in-flight gauge is an atomic read outside that.
  std::lock_guard<std::mutex> lock(mu_);
  Family(out, "velmora_requests_total", "counter", "Requests answered, by kind and status.");
  for (std::size_t kind = 0; kind < kKinds.size(); ++kind) {
    for (const auto& [status, count] : kinds_[kind].statuses) {
      out << "velmora_requests_total{kind=\"" << kKinds[kind] << "\",status=\"" << status << "\"} " << count << "\n";
    }
  }
  Family(out, "velmora_request_duration_seconds", "histogram",
         "Time from a request's first byte to the end of its answer, by kind.");
  for (std::size_t kind = 0; kind < kKinds.size(); ++kind) {
    const PerKind& counts = kinds_[kind];
    // A kind with no answers yet writes no histogram lines at all.
    if (counts.count == 0) continue;
    const std::string label = "kind=\"" + std::string(kKinds[kind]) + "\"";
    for (std::size_t i = 0; i < kBuckets.size(); ++i) {
      out << "velmora_request_duration_seconds_bucket{" << label << ",le=\"" << Number(kBuckets[i]) << "\"} "
          << counts.buckets[i] << "\n";
    }
    // The +Inf bucket is the total count, since every answer falls at or below infinity.
    out << "velmora_request_duration_seconds_bucket{" << label << ",le=\"+Inf\"} " << counts.count << "\n";
    out << "velmora_request_duration_seconds_sum{" << label << "} " << Number(counts.sum) << "\n";
    out << "velmora_request_duration_seconds_count{" << label << "} " << counts.count << "\n";
  }
  Family(out, "velmora_received_bytes_total", "counter", "Bytes of requests received, heads and bodies.");
  out << "velmora_received_bytes_total " << bytes_in_ << "\n";
  Family(out, "velmora_sent_bytes_total", "counter", "Bytes of answers sent, heads and bodies.");
  out << "velmora_sent_bytes_total " << bytes_out_ << "\n";
  Family(out, "velmora_upload_parts_in_flight", "gauge", "Upload parts being received and stored now.");
  out << "velmora_upload_parts_in_flight " << parts_in_flight_.load(std::memory_order_relaxed) << "\n";
  Family(out, "velmora_collector_runs_total", "counter", "Collections run by this process.");
  out << "velmora_collector_runs_total " << collector_runs_ << "\n";
  Family(out, "velmora_collector_freed_bytes_total", "counter", "Bytes of blocks the collector deleted.");
  out << "velmora_collector_freed_bytes_total " << collector_freed_bytes_ << "\n";
  Family(out, "velmora_collector_freed_blocks_total", "counter", "Blocks the collector deleted.");
  out << "velmora_collector_freed_blocks_total " << collector_freed_blocks_ << "\n";
  // The store's gauges are left out when the caller could not get statistics.
  if (stored) {
    Family(out, "velmora_stored_blocks", "gauge", "Blocks in the store.");
    out << "velmora_stored_blocks " << stored->blocks << "\n";
    Family(out, "velmora_stored_bytes", "gauge", "Bytes of the blocks in the store.");
    out << "velmora_stored_bytes " << stored->bytes << "\n";
    Family(out, "velmora_uploads_open", "gauge", "Upload requests opened and neither committed nor expired.");
    out << "velmora_uploads_open " << stored->open_requests << "\n";
  }
  return out.str();
}

}  // namespace velmora::service
