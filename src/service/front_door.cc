#include "service/front_door.h"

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

}  // namespace

void FrontDoor::Handle(const server::Request& req, server::Response& res) const {
  gateway::Request request{req.method, req.host, req.target, req.headers};
  std::optional<gateway::Route> route = gateway_.Match(request);
  if (!route) return api_.Handle(req, res);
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
