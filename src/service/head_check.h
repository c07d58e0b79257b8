// serve's answer to an upload from its head alone, before its body is
// read: 401 when the API needs a token and it is missing or unknown, 413
// when the announced body is over its request's cap. Requests of the
// gateway, and token/verify (whose body holds the token), pass.
//
// Tokens found valid are remembered (by their SHA-256, for a minute, a
// few thousand at most), so that the parts of a deploy do not each wait
// for the database, busy storing the parts before them, before their
// bodies are read. Only the head check trusts what it remembers: the API
// checks the token again before it stores anything, so a token revoked
// meanwhile costs at most the reading of a body.
//
// Thread safety: as the gateway and the database it reads; the objects
// given must outlive it and its copies.
#ifndef VELMORA_SERVICE_HEAD_CHECK_H_
#define VELMORA_SERVICE_HEAD_CHECK_H_

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "gateway/gateway.h"
#include "server/http_server.h"
#include "store/sqlite.h"

namespace velmora::service {

class HeadCheck {
 public:
  HeadCheck(const gateway::Gateway& gateway, store::Database& db)
      : gateway_(gateway), db_(db), known_(std::make_shared<KnownTokens>()) {}

  std::optional<server::Response> operator()(const server::Request& head) const;

 private:
  struct KnownTokens {
    std::mutex mu;  // guards `until`
    std::unordered_map<std::string, std::chrono::steady_clock::time_point> until;  // by SHA-256
  };

  bool ValidToken(std::string_view token) const;

  const gateway::Gateway& gateway_;
  store::Database& db_;
  std::shared_ptr<KnownTokens> known_;  // shared by the copies the server makes
};

}  // namespace velmora::service

#endif  // VELMORA_SERVICE_HEAD_CHECK_H_
