// The gateway's view of an HTTP exchange, free of any server library: the
// server fills a Request, calls Gateway::Serve and sends the Response,
// pulling its body piece by piece.
#ifndef VELMORA_GATEWAY_MESSAGE_H_
#define VELMORA_GATEWAY_MESSAGE_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"

namespace velmora::gateway {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct Request {
  std::string method;  // "GET", "HEAD", ...
  std::string host;    // the Host header as sent, port included
  std::string target;  // the request target as sent: path and query, still escaped
  Headers headers;     // names in any case

  // The first header named `name` (ASCII case ignored); "" when absent.
  std::string Header(std::string_view name) const;
};

// A response body, read by the server one piece at a time from one thread.
// Next gives the next piece, "" after the last; an error ends the response
// (the status and headers are gone by then: the server drops the
// connection).
class Body {
 public:
  virtual ~Body() = default;
  virtual base::Result<std::string> Next() = 0;
};

struct Response {
  int status = 200;
  Headers headers;  // Content-Length is not among them: see content_length
  // The length of the body, to send as Content-Length (also for HEAD, and
  // also when `body` is null there); nullopt: unknown, send it chunked.
  std::optional<std::uint64_t> content_length;
  std::unique_ptr<Body> body;  // null: no body (HEAD, 304, redirects without one)

  // The first header named `name` (ASCII case ignored); "" when absent.
  std::string Header(std::string_view name) const;
};

// A body held in memory: listings, error pages, blocks.
class StringBody : public Body {
 public:
  explicit StringBody(std::string text) : text_(std::move(text)) {}
  base::Result<std::string> Next() override { return std::exchange(text_, std::string()); }

 private:
  std::string text_;
};

}  // namespace velmora::gateway

#endif  // VELMORA_GATEWAY_MESSAGE_H_
