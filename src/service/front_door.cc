#include "service/front_door.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "base/text.h"

namespace velmora::service {
namespace {

// The server's source of a gateway body's pieces. For HEAD the body is
// null and the source is never asked.
server::BodySource Pull(std::shared_ptr<gateway::Body> body) {
  return [body]() -> base::Result<std::string> {
    if (!body) return base::Error("no body");
    return body->Next();
  };
}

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

std::string_view ApiKind(std::string_view path) {
  if (path == "/init" || path == "/upload" || path == "/commit") return "upload";
  if (path == "/token/verify" || path.starts_with("/site/")) return "api";
  return "other";
}

void FrontDoor::Handle(const server::Request& req, server::Response& res) const {
  gateway::Request request{req.method, req.host, req.target, req.headers};
  std::optional<gateway::Route> route = gateway_.Match(request);
  if (!route) {
    res.kind = ApiKind(req.path);
    std::optional<PartInFlight> part;
    if (req.path == "/upload") part.emplace(metrics_);
    api_.Handle(req, res);
    return;
  }
  res.kind = route->kind == gateway::Route::kSite ? "site" : "ipfs";
  SendGatewayResponse(gateway_.Serve(*route, request), res);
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
