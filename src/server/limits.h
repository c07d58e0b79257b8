// What the HTTP server allows a client, and how much work it takes on at
// once. Each limit is enforced before more is read; the defaults suit a
// service on the open network.
#ifndef VELMORA_SERVER_LIMITS_H_
#define VELMORA_SERVER_LIMITS_H_

#include <chrono>
#include <cstddef>

namespace velmora::server {

struct Limits {
  // A request line longer than this is answered 414.
  std::size_t max_request_line = 8u << 10;
  // Header lines after the request line: more bytes in all, or more lines,
  // are answered 431.
  std::size_t max_header_bytes = 64u << 10;
  std::size_t max_header_lines = 100;
  // The head must be complete this long after its first byte (408, then
  // the connection is closed).
  std::chrono::seconds header_timeout{10};
  // A connection that sends nothing for this long between requests is closed.
  std::chrono::seconds idle_timeout{10};
  // A body that moves fewer than `min_body_rate` bytes a second over
  // `body_rate_period` is cut.
  std::size_t min_body_rate = 1024;
  std::chrono::seconds body_rate_period{30};
  // An answer the client takes nothing of for this long is cut.
  std::chrono::seconds send_timeout{30};
  // The header bytes buffered across all connections; beyond it, the
  // oldest incomplete heads are closed.
  std::size_t header_budget = 32u << 20;
  // After a refusal, what the client still sends is read and dropped for
  // at most this long (and at most `max_body` bytes) before the connection
  // is closed, so that it reads the answer instead of a reset.
  std::chrono::seconds linger_time{10};

  // A body longer than this is answered 413 before it is read.
  std::size_t max_body = 64u << 20;
  // Bodies up to this length are read beside the head, counted in the
  // header budget; longer ones (and chunked ones) are uploads.
  std::size_t small_body = 16u << 10;
  // Uploads whose body is being read or handled at once; each holds a
  // buffer of its body's length, so their memory is at most
  // `upload_slots` times `max_body`. Without a free slot an upload waits
  // in a queue of `upload_queue` for up to `upload_wait`, then is answered
  // 503 with a Retry-After.
  int upload_slots = 8;
  int upload_queue = 64;
  std::chrono::seconds upload_wait{10};

  // Requests in flight when Stop is called get this long to finish.
  std::chrono::seconds grace{10};

  // Event loops (0: one per core) and the threads of the three pools.
  int loops = 0;
  int page_threads = 8;
  int upload_threads = 4;
  int stream_threads = 8;
};

}  // namespace velmora::server

#endif  // VELMORA_SERVER_LIMITS_H_
