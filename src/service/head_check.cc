/*
 * Refuses an API request from its head alone: a gateway match passes untouched, an announced body
 * over its cap gets 413, and everything but /token/verify needs a Bearer token the TokenCache
 * knows, else 401.
 */
#include "service/head_check.h"

#include "service/answers.h"
#include "service/api.h"
#include "service/front_door.h"
#include "store/store.h"

namespace velmora::service {

std::optional<server::Response> HeadCheck::operator()(const server::Request& head) const {
  if (gateway_->Match(gateway::Request{head.method, head.host, head.target, head.headers})) return std::nullopt;
  // Upload parts have their own cap; every other API path shares the JSON body cap.
  const std::uint64_t cap = head.path == "/upload" ? kMaxPart : kMaxJsonBody;
  server::Response refusal;
  refusal.kind = ApiKind(head.path);
  // Size is checked before the token, so an oversized body gets 413 even with no token at all.
  if (head.content_length && *head.content_length > cap) {
    Fail(refusal, 413, "request body too large");
    return refusal;
  }
  if (head.path == "/token/verify") return std::nullopt;
  const std::string auth = head.Header("Authorization").value_or("");
  if (auth.starts_with("Bearer ")) {
    // substr(7) drops the "Bearer " prefix; only a store answer of kUnknownToken leads to 401.
    base::Result<store::User> user = tokens_->UserOf(std::string_view(auth).substr(7));
    // A failing store is the handler's to answer (500).
    if (user.ok() || user.error().message() != store::kUnknownToken) return std::nullopt;
  }
  // Reached with no Authorization header, a non-Bearer one, or an unknown token.
  Fail(refusal, 401, "unauthorized");
  return refusal;
}

}  // namespace velmora::service
