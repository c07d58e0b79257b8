// The HTTP server of velmora-service: one address, served by one event loop
// per core, and one handler that sees every request (its method, raw target,
// Host and headers) and answers it, with a body held whole or pulled piece
// by piece. Whatever serves more than one kind of host routes inside its
// handler.
//
// A connection costs a socket and, while a request's head arrives, a small
// buffer; never a thread. Handlers run on bounded pools of threads, one for
// pages (GET and HEAD without a body), one for uploads (every other
// request) and one for the pieces of long answers, so that none of them
// waits behind another. The limits (server/limits.h) are enforced before
// more is read, and a head check may answer a request from its head alone
// before its body is read.
//
// Thread safety: the handler and the head check run on several threads at
// once; the answer callback runs on the loops, several at once. Stop may be
// called from any thread, also before Run has started.
#ifndef VELMORA_SERVER_HTTP_SERVER_H_
#define VELMORA_SERVER_HTTP_SERVER_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "server/access_record.h"
#include "server/limits.h"

namespace velmora::server {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct Request {
  std::string method;
  std::string target;  // as sent: path and query, still percent-encoded
  std::string path;    // the target's path, decoded
  std::string host;    // the Host header, "" when absent
  Headers headers;
  // The announced length of the body; nullopt for a chunked one.
  std::optional<std::uint64_t> content_length;
  // The whole body, read into a buffer of exactly its length; it lives
  // until the handler returns. Empty in a head check.
  std::string_view body;

  // The first value of a header, its name matched without regard to case.
  std::optional<std::string> Header(std::string_view name) const;
};

// Gives the next piece of a pulled body, "" after the last. An error cuts
// the answer short (its status is gone by then: the connection ends).
// Called on one thread at a time, never again after "" or an error.
using BodySource = std::function<base::Result<std::string>()>;

struct Response {
  int status = 200;
  Headers headers;
  std::string content_type;
  std::string body;
  // When set, the body is not `body` but what `stream` gives. The server
  // asks for the next piece once the last one is on its way, so a slow
  // reader holds at most two pieces and no thread. `stream_length`
  // announces the body's length (else it goes chunked); a HEAD request
  // never pulls.
  BodySource stream;
  std::optional<std::uint64_t> stream_length;
  // What kind of request this was, for the access log and the counters
  // ("" when the handler does not say); text that outlives the server.
  std::string_view kind;
};

using Handler = std::function<void(const Request&, Response&)>;

// Sees the head of a request that has a body to read (the body still
// unread, `body` empty) and may answer it from the head alone: a refusal
// (401, 413, ...) is sent at once, the body is never read and the
// connection ends. nullopt: read the body and call the handler.
using HeadCheck = std::function<std::optional<Response>(const Request& head)>;

struct Options {
  Limits limits;
  HeadCheck head_check;  // optional
  // Called once for each answer, when its last byte has gone (or the
  // exchange was cut); optional.
  AnswerCallback on_answer;
  // Peers (IP addresses as written, e.g. "127.0.0.1", "::1") whose
  // X-Forwarded-For or Forwarded header names the client in the access
  // record; nobody else's is believed.
  std::vector<std::string> trusted_proxies;
};

class HttpServer {
 public:
  HttpServer(Handler handler, Options options);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Binds `host`:`port` (an IP address or a name; port 0: a free port) and
  // listens; returns the bound port. Fails with "cannot listen on
  // HOST:PORT: <why>" (e.g. "address already in use").
  base::Result<int> Listen(const std::string& host, int port);
  // Serves on the bound address until Stop has ended every connection.
  void Run();
  // Stops accepting at once and closes idle connections; requests in flight
  // get the limits' grace, then are cut. Run then returns.
  void Stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace velmora::server

#endif  // VELMORA_SERVER_HTTP_SERVER_H_
