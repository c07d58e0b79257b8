// The HTTP server of velmora-service: one address, a fixed pool of worker
// threads, and one handler that sees every request (its method, raw target,
// Host and headers) and answers it, with a body held whole or streamed.
// Whatever serves more than one kind of host routes inside its handler.
//
// Limits: a request body over `max_body` bytes is refused with 413 before
// it is read; a connection that sends or takes nothing for the read or write
// timeout is closed, and an idle kept-alive connection after `idle_timeout`,
// so slow or silent clients cannot hold every worker.
//
// Thread safety: the handler runs on several workers at once. Stop may be
// called from any thread, also before Run has started.
#ifndef VELMORA_SERVER_HTTP_SERVER_H_
#define VELMORA_SERVER_HTTP_SERVER_H_

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"

namespace velmora::server {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct Request {
  std::string method;
  std::string target;  // as sent: path and query, still percent-encoded
  std::string path;    // the target's path, decoded
  std::string host;    // the Host header, "" when absent
  Headers headers;
  // The whole body, read into a buffer of exactly its announced length; it
  // lives until the handler returns.
  std::string_view body;

  // The first value of a header, its name matched without regard to case.
  std::optional<std::string> Header(std::string_view name) const;
};

// Writes the next piece of a streamed body; false when the client has gone.
using BodyWriter = std::function<bool(std::string_view)>;

struct Response {
  int status = 200;
  Headers headers;
  std::string content_type;
  std::string body;
  // When set, the body is not `body` but what `stream` writes; it returns
  // false to cut the answer short. `stream_length` announces its length
  // (else the body goes chunked).
  std::function<bool(const BodyWriter&)> stream;
  std::optional<std::uint64_t> stream_length;
};

using Handler = std::function<void(const Request&, Response&)>;

struct Limits {
  std::size_t max_body = 64u << 20;
  std::chrono::seconds read_timeout{30};
  std::chrono::seconds write_timeout{30};
  std::chrono::seconds idle_timeout{5};
  int workers = 8;
  // Requests answered on one kept-alive connection before it is closed
  // (nginx's default): a busy client reconnects rarely, and no client keeps
  // a worker for ever.
  int keep_alive_requests = 1000;
};

// One line per answered request: method, path (never the query, headers or
// body, which may carry secrets) and status.
using AccessLog = std::function<void(const std::string& line)>;

class HttpServer {
 public:
  HttpServer(Handler handler, Limits limits, AccessLog log = nullptr);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Binds `host`:`port` (port 0: a free port) and returns the bound port.
  base::Result<int> Listen(const std::string& host, int port);
  // Serves on the bound address until Stop; returns false when serving failed.
  bool Run();
  void Stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace velmora::server

#endif  // VELMORA_SERVER_HTTP_SERVER_H_
