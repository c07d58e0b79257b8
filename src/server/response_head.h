// The head of an answer as it goes on the wire: the status line, Date, the
// handler's headers (without the framing ones, which are the server's, and
// without any whose bytes could split the head), Content-Type, the framing
// and "X-Content-Type-Options: nosniff" unless the handler set its own.
// And the server's own answers (400, 408, 413, ...) in the JSON form of
// every other failure.
#ifndef VELMORA_SERVER_RESPONSE_HEAD_H_
#define VELMORA_SERVER_RESPONSE_HEAD_H_

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "server/http_server.h"

namespace velmora::server {

struct Framing {
  // Content-Length; nullopt and `chunked`: Transfer-Encoding: chunked;
  // nullopt alone: neither (a 1xx, 204 or 304).
  std::optional<std::uint64_t> length;
  bool chunked = false;
  bool close = false;       // Connection: close
  bool keep_alive = false;  // Connection: keep-alive, for an HTTP/1.0 client that asked for it
};

// Whether an answer of `status` may have a body (not 1xx, 204, 304).
bool StatusHasBody(int status);

// Appends the head to `out`.
void AppendHead(std::string& out, const Response& res, std::string_view date, const Framing& framing);

// The "Date: ..." line (with its CRLF) for now, made again only when the
// second has changed. One per loop thread.
class DateLine {
 public:
  std::string_view Get();

 private:
  std::time_t second_ = -1;
  std::string line_;
};

// The server's own answer of `status`: {"error": "<text>"}.
Response OwnAnswer(int status);

}  // namespace velmora::server

#endif  // VELMORA_SERVER_RESPONSE_HEAD_H_
