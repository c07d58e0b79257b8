// The one handler of the service's listening address: a request whose Host
// and path are the gateway's (a site, a CID subdomain, /ipfs/ on the bare
// address) goes to the gateway, every other one to the API. Each answer
// names its kind (Metrics::kKinds) for the access record, from which the
// metrics count it.
#ifndef VELMORA_SERVICE_FRONT_DOOR_H_
#define VELMORA_SERVICE_FRONT_DOOR_H_

#include <string_view>

#include "gateway/gateway.h"
#include "server/http_server.h"
#include "service/api.h"
#include "service/metrics.h"

namespace velmora::service {

// All three must outlive the FrontDoor and every body it handed to the
// server. Handle may run on several threads at once.
class FrontDoor {
 public:
  FrontDoor(const gateway::Gateway& gateway, const Api& api, Metrics& metrics)
      : gateway_(gateway), api_(api), metrics_(metrics) {}

  void Handle(const server::Request& req, server::Response& res) const;

 private:
  const gateway::Gateway& gateway_;
  const Api& api_;
  Metrics& metrics_;
};

// The kind of an API request, told by its path: "upload" for the upload
// requests (init, upload, commit), "api" for the others, "other" for a
// path the API does not have.
std::string_view ApiKind(std::string_view path);

// Moves the gateway's answer into the server's: the body is pulled piece by
// piece as the server writes it, never held whole.
void SendGatewayResponse(gateway::Response answer, server::Response& res);

}  // namespace velmora::service

#endif  // VELMORA_SERVICE_FRONT_DOOR_H_
