#include "server/http_server.h"

#include <httplib.h>
#include <netinet/tcp.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "base/text.h"

namespace velmora::server {
namespace {

// cpp-httplib adds these to the request's headers for its own bookkeeping.
bool Bookkeeping(const std::string& name) {
  return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT";
}

Request FromHttplib(const httplib::Request& in, std::string_view body) {
  Request out;
  out.method = in.method;
  out.target = in.target;
  out.path = in.path;
  out.host = in.get_header_value("Host");
  for (const auto& [name, value] : in.headers) {
    if (!Bookkeeping(name)) out.headers.emplace_back(name, value);
  }
  out.body = body;
  return out;
}

void ToHttplib(Response& in, httplib::Response& out) {
  out.status = in.status;
  for (const auto& [name, value] : in.headers) out.set_header(name, value);
  if (!in.stream) {
    if (!in.body.empty() || !in.content_type.empty()) out.set_content(in.body, in.content_type);
    return;
  }
  auto stream = std::make_shared<std::function<bool(const BodyWriter&)>>(std::move(in.stream));
  auto run = [stream](httplib::DataSink& sink) {
    return (*stream)([&sink](std::string_view piece) { return sink.write(piece.data(), piece.size()); });
  };
  if (in.stream_length) {
    out.set_content_provider(
        *in.stream_length, in.content_type,
        [run, done = false](std::size_t, std::size_t, httplib::DataSink& sink) mutable {
          // The whole body in one call: the provider writes it all. Asked
          // again, the stream ended short of its announced length.
          if (done) return false;
          done = true;
          return run(sink);
        });
  } else {
    // Only a body without a length has an end to announce.
    out.set_chunked_content_provider(in.content_type, [run](std::size_t, httplib::DataSink& sink) {
      bool ok = run(sink);
      if (ok) sink.done();
      return ok;
    });
  }
}

// Every path, also one whose decoded bytes hold a line break (which ".*" would not match).
constexpr const char* kEveryPath = R"([\s\S]*)";

const char* ErrorText(int status) {
  switch (status) {
    case 400: return "bad request";
    case 404: return "not found";
    case 413: return "request body too large";
    case 414: return "request target too long";
    default: return "request failed";
  }
}

}  // namespace

std::optional<std::string> Request::Header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (base::EqualFoldAscii(key, name)) return value;
  }
  return std::nullopt;
}

struct HttpServer::Impl {
  httplib::Server server;
  std::atomic<bool> stop_requested{false};
  std::atomic<bool> running{false};  // from just before serving until it has ended
};

HttpServer::HttpServer(Handler handler, Limits limits, AccessLog log) : impl_(std::make_unique<Impl>()) {
  httplib::Server& s = impl_->server;
  const int workers = std::max(1, limits.workers);
  s.new_task_queue = [workers] { return new httplib::ThreadPool(static_cast<std::size_t>(workers)); };
  // SO_REUSEADDR alone: httplib's default adds SO_REUSEPORT, with which a
  // second service would bind the same port and take half the connections.
  // TCP_NODELAY (inherited by every accepted connection): an answer's
  // headers and body go out as separate writes, and with Nagle's algorithm
  // the body waited for the client's delayed ACK of the headers, up to 40 ms
  // a request.
  s.set_socket_options([](socket_t sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
  });
  s.set_payload_max_length(limits.max_body);
  s.set_read_timeout(static_cast<time_t>(limits.read_timeout.count()));
  s.set_write_timeout(static_cast<time_t>(limits.write_timeout.count()));
  s.set_keep_alive_timeout(static_cast<time_t>(limits.idle_timeout.count()));
  s.set_keep_alive_max_count(static_cast<std::size_t>(std::max(1, limits.keep_alive_requests)));
  auto serve = [handler = std::move(handler)](const httplib::Request& req, std::string_view body,
                                               httplib::Response& res) {
    // A Range is the handler's to answer (with its own 206 or 416); httplib
    // would cut the answer's body a second time. The request is the
    // connection's own object, handed over as const.
    const_cast<httplib::Request&>(req).ranges.clear();
    Response answer;
    handler(FromHttplib(req, body), answer);
    ToHttplib(answer, res);
  };
  s.Get(kEveryPath, [serve](const httplib::Request& req, httplib::Response& res) { serve(req, req.body, res); });
  s.Options(kEveryPath, [serve](const httplib::Request& req, httplib::Response& res) { serve(req, req.body, res); });
  // Methods with a body read it themselves into one buffer of the announced
  // length (httplib's own reading grows its buffer by doubling: up to twice
  // the body for each upload in flight).
  const std::size_t max_body = limits.max_body;
  auto with_body = [serve, max_body](const httplib::Request& req, httplib::Response& res,
                                     const httplib::ContentReader& read) {
    // Each worker keeps its buffer for the next body: a fresh one of 10 MiB
    // costs thousands of page faults, a large part of an upload's time.
    // A buffer grown beyond kKeptBody is given back after its request.
    constexpr std::size_t kKeptBody = 16u << 20;
    thread_local std::string body;
    body.clear();
    const std::uint64_t announced =
        httplib::detail::get_header_value<std::uint64_t>(req.headers, "Content-Length", 0, 0);
    body.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(announced, max_body)));
    // httplib refuses an announced length over the cap; a chunked body is
    // counted here as it comes.
    bool over = false;
    const bool whole = read([&over, max_body](const char* data, std::size_t size) {
      over = body.size() + size > max_body;
      if (!over) body.append(data, size);
      return !over;
    });
    if (over) res.status = 413;
    if (whole) serve(req, body, res);  // else httplib's answer (400 or 413) stands
    if (body.capacity() > kKeptBody) std::string().swap(body);
  };
  s.Post(kEveryPath, with_body);
  s.Put(kEveryPath, with_body);
  s.Patch(kEveryPath, with_body);
  s.Delete(kEveryPath, with_body);
  // Answers the server gives itself (a body over the cap, a malformed
  // request) in the JSON form of every other failure.
  // httplib calls this for every status from 400 up: an answer of the
  // handler's own (a body, streamed or not, or its type) stays as it is.
  s.set_error_handler([](const httplib::Request&, httplib::Response& res) {
    if (res.body.empty() && !res.content_provider_ && !res.has_header("Content-Type")) {
      res.set_content(std::string("{\"error\":\"") + ErrorText(res.status) + "\"}", "application/json");
    }
  });
  if (log) {
    s.set_logger([log](const httplib::Request& req, const httplib::Response& res) {
      // The decoded path may hold any byte: control characters would forge lines.
      std::string path = req.path;
      std::replace_if(path.begin(), path.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; },
                      '?');
      log(req.method + " " + path + " " + std::to_string(res.status));
    });
  }
}

HttpServer::~HttpServer() = default;

base::Result<int> HttpServer::Listen(const std::string& host, int port) {
  int bound = port == 0 ? impl_->server.bind_to_any_port(host)
                        : (impl_->server.bind_to_port(host, port) ? port : -1);
  if (bound < 0) return base::Error("cannot listen on " + host + ":" + std::to_string(port));
  return bound;
}

bool HttpServer::Run() {
  impl_->running = true;
  bool ok = impl_->stop_requested || impl_->server.listen_after_bind();
  impl_->running = false;
  return ok;
}

void HttpServer::Stop() {
  if (impl_->stop_requested.exchange(true)) return;
  // httplib's stop() does nothing before the accept loop runs and may be
  // called only once: wait for the loop, unless Run saw the request first.
  while (impl_->running) {
    if (impl_->server.is_running()) {
      impl_->server.stop();
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace velmora::server
