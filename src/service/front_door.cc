#include "service/front_door.h"

#include <functional>
#include <memory>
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

// The kind of a gateway request, for the access log and the counters.
std::string_view KindOf(const gateway::Route& route) {
  switch (route.kind) {
    case gateway::Route::kSite: return "site";
    case gateway::Route::kSubdomain: return "subdomain";
    case gateway::Route::kPath: return "path";
  }
  return "gateway";
}

}  // namespace

void FrontDoor::Handle(const server::Request& req, server::Response& res) const {
  gateway::Request request{req.method, req.host, req.target, req.headers};
  std::optional<gateway::Route> route = gateway_.Match(request);
  if (!route) {
    api_.Handle(req, res);
    if (req.path == "/site/set" && res.status == 200) catalog_.RootsChanged();
    return;
  }
  res.kind = KindOf(*route);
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
  // Nothing to send (a 304, a redirect, an empty file): the server
  // announces a length of 0.
  if (answer.content_length == 0 || (!answer.body && !answer.content_length)) return;
  res.stream_length = answer.content_length;  // unknown (a CAR): sent chunked
  res.stream = Pull(std::shared_ptr<gateway::Body>(std::move(answer.body)));
}

}  // namespace velmora::service
