#include "service/front_door.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "base/text.h"

namespace velmora::service {
namespace {

// The server's stream over a gateway body. For HEAD the body is null and
// the server never asks the stream for bytes.
std::function<bool(const server::BodyWriter&)> Pull(std::shared_ptr<gateway::Body> body) {
  return [body](const server::BodyWriter& write) {
    if (!body) return false;
    for (;;) {
      base::Result<std::string> piece = body->Next();
      if (!piece.ok()) return false;  // the status is gone: the connection ends
      if (piece->empty()) return true;
      if (!write(*piece)) return false;
    }
  };
}

// The kind of an API request, told by its path.
std::string_view ApiKind(const std::string& path) {
  if (path == "/init" || path == "/upload" || path == "/commit") return "upload";
  if (path == "/token/verify" || path.starts_with("/site/")) return "api";
  return "other";
}

// One answer's figures, recorded in the metrics when the last copy of it
// goes: once its body has been sent, or at once when it has none to stream.
class Recording {
 public:
  Recording(Metrics& metrics, Answered answered)
      : metrics_(metrics), answered_(answered), start_(std::chrono::steady_clock::now()) {}
  Recording(const Recording&) = delete;
  Recording& operator=(const Recording&) = delete;
  ~Recording() {
    answered_.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    metrics_.Record(answered_);
  }

  void Answer(const server::Response& res) {
    answered_.status = res.status;
    answered_.bytes_out = res.body.size();
  }
  // The server writes a streamed body from one thread at a time.
  void Sent(std::size_t bytes) { answered_.bytes_out += bytes; }

 private:
  Metrics& metrics_;
  Answered answered_;
  const std::chrono::steady_clock::time_point start_;
};

// Counts the upload parts being received and stored.
class PartInFlight {
 public:
  explicit PartInFlight(Metrics& metrics) : metrics_(metrics) { metrics_.PartStarted(); }
  PartInFlight(const PartInFlight&) = delete;
  PartInFlight& operator=(const PartInFlight&) = delete;
  ~PartInFlight() { metrics_.PartEnded(); }

 private:
  Metrics& metrics_;
};

}  // namespace

void FrontDoor::Handle(const server::Request& req, server::Response& res) const {
  gateway::Request request{req.method, req.host, req.target, req.headers};
  std::optional<gateway::Route> route = gateway_.Match(request);
  std::string_view kind = !route ? ApiKind(req.path) : route->kind == gateway::Route::kSite ? "site" : "ipfs";
  auto recording = std::make_shared<Recording>(metrics_, Answered{kind, 0, req.body.size(), 0, 0});
  if (!route) {
    std::optional<PartInFlight> part;
    if (req.path == "/upload") part.emplace(metrics_);
    api_.Handle(req, res);
  } else {
    SendGatewayResponse(gateway_.Serve(*route, request), res);
  }
  recording->Answer(res);
  if (!res.stream) return;
  res.stream = [inner = std::move(res.stream), recording](const server::BodyWriter& write) {
    return inner([&](std::string_view piece) {
      recording->Sent(piece.size());
      return write(piece);
    });
  };
}

void SendGatewayResponse(gateway::Response answer, server::Response& res) {
  res.status = answer.status;
  for (auto& [name, value] : answer.headers) {
    if (base::EqualFoldAscii(name, "Content-Type")) {
      res.content_type = std::move(value);
    } else {
      res.headers.emplace_back(std::move(name), std::move(value));
    }
  }
  // No content at all (204, 304): nothing to announce either.
  if (answer.status == 204 || answer.status == 304) return;
  // Nothing to send (a redirect, an empty file): a length of 0.
  if (answer.content_length == 0) return;
  // The length as GET would send it, also for HEAD; unknown (a CAR, a
  // large file in gzip): sent chunked.
  res.stream_length = answer.content_length;
  res.stream = Pull(std::shared_ptr<gateway::Body>(std::move(answer.body)));
}

}  // namespace velmora::service
