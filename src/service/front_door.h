// The one handler of the service's listening address: a request whose Host
// and path are the gateway's (a site, a CID subdomain, /ipfs/ on the bare
// address) goes to the gateway, every other one to the API. Each answer is
// recorded in the metrics once it has been sent.
#ifndef VELMORA_SERVICE_FRONT_DOOR_H_
#define VELMORA_SERVICE_FRONT_DOOR_H_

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

// Moves the gateway's answer into the server's: the body is pulled piece by
// piece as the server writes it, never held whole.
void SendGatewayResponse(gateway::Response answer, server::Response& res);

}  // namespace velmora::service

#endif  // VELMORA_SERVICE_FRONT_DOOR_H_
