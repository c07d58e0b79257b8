// serve's answer to an upload from its head alone, before its body is
// read: 401 when the API needs a token and it is missing or unknown, 413
// when the announced body is over its request's cap. Requests of the
// gateway, and token/verify (whose body holds the token), pass.
//
// Thread safety: as the gateway and the database it reads; the objects
// given must outlive it.
#ifndef VELMORA_SERVICE_HEAD_CHECK_H_
#define VELMORA_SERVICE_HEAD_CHECK_H_

#include <optional>

#include "gateway/gateway.h"
#include "server/http_server.h"
#include "store/sqlite.h"

namespace velmora::service {

class HeadCheck {
 public:
  HeadCheck(const gateway::Gateway& gateway, store::Database& db) : gateway_(gateway), db_(db) {}

  std::optional<server::Response> operator()(const server::Request& head) const;

 private:
  const gateway::Gateway& gateway_;
  store::Database& db_;
};

}  // namespace velmora::service

#endif  // VELMORA_SERVICE_HEAD_CHECK_H_
