// serve's answer to an upload from its head alone, before its body is
// read: 401 when the API needs a token and it is missing, unknown or
// revoked, 413 when the announced body is over its request's cap.
// Requests of the gateway, and token/verify (whose body holds the token),
// pass.
//
// The token is looked up through the API's TokenCache, which drops what it
// knows whenever the store's generation moves: a token revoked, or its
// user removed, is refused from its next request on, before its body is
// read.
//
// Thread safety: as the gateway and the token cache it uses; the objects
// given must outlive it and its copies.
#ifndef VELMORA_SERVICE_HEAD_CHECK_H_
#define VELMORA_SERVICE_HEAD_CHECK_H_

#include <optional>

#include "gateway/gateway.h"
#include "server/http_server.h"
#include "service/token_cache.h"

namespace velmora::service {

class HeadCheck {
 public:
  HeadCheck(const gateway::Gateway& gateway, TokenCache& tokens) : gateway_(&gateway), tokens_(&tokens) {}

  std::optional<server::Response> operator()(const server::Request& head) const;

 private:
  const gateway::Gateway* gateway_;
  TokenCache* tokens_;
};

}  // namespace velmora::service

#endif  // VELMORA_SERVICE_HEAD_CHECK_H_
