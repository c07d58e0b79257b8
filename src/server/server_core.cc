#include "server/server_core.h"

#include "server/client_address.h"

namespace velmora::server {
namespace {

// Jobs waiting on one pool; each connection has at most one.
constexpr std::size_t kMaxQueuedJobs = 1u << 16;
// When the processor is short, a page comes before a long download, and
// both before storing an upload (which can wait a moment).
constexpr int kStreamNice = 5;
constexpr int kUploadNice = 10;
// Upload buffers kept for the next part: the one an upload has just freed
// is mostly taken again by the next at once, so a few are enough.
constexpr std::size_t kKeptBodies = 2;

std::vector<std::string> Canonical(const std::vector<std::string>& addresses) {
  std::vector<std::string> out;
  for (const std::string& address : addresses) {
    base::Result<std::string> canonical = CanonicalAddress(address);
    if (canonical.ok()) out.push_back(*canonical);
  }
  return out;
}

}  // namespace

ServerCore::ServerCore(Handler handler_in, Options options)
    : handler(std::move(handler_in)),
      head_check(std::move(options.head_check)),
      on_answer(std::move(options.on_answer)),
      limits(options.limits),
      trusted_proxies(Canonical(options.trusted_proxies)),
      head_limits{limits.max_request_line, limits.max_header_bytes, limits.max_header_lines},
      max_read_buffer(2 * limits.max_request_line + limits.max_header_bytes + limits.small_body + 64),
      pages(limits.page_threads, kMaxQueuedJobs),
      uploads(limits.upload_threads, kMaxQueuedJobs, kUploadNice),
      streams(limits.stream_threads, kMaxQueuedJobs, kStreamNice),
      gate(limits.upload_slots, limits.upload_queue),
      bodies(kKeptBodies) {}

}  // namespace velmora::server
