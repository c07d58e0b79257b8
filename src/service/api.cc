/*
 * Dispatches each API request by exact path to its handler. The route table gives the one allowed
 * method; then the body cap, the bearer token and the lookup of its user are checked in that order
 * before the handler runs with the user's uid.
 */
#include "service/api.h"

#include <map>

#include "service/answers.h"

namespace velmora::service {
namespace {

enum class Call { kVerifyToken, kGetSites, kVerifySite, kSetSite, kInit, kUpload, kCommit };

struct Route {
  const char* method;
  Call call;
};

const std::map<std::string, Route>& Routes() {
  static const std::map<std::string, Route> kRoutes = {
      {"/token/verify", {"POST", Call::kVerifyToken}}, {"/site/get", {"GET", Call::kGetSites}},
      {"/site/verify", {"POST", Call::kVerifySite}},   {"/site/set", {"POST", Call::kSetSite}},
      {"/init", {"POST", Call::kInit}},                {"/upload", {"PUT", Call::kUpload}},
      {"/commit", {"POST", Call::kCommit}},
  };
  return kRoutes;
}

}  // namespace

void Api::Handle(const server::Request& req, server::Response& res) const {
  auto route = Routes().find(req.path);
  if (route == Routes().end()) return Fail(res, 404, "not found");
  if (req.method != route->second.method) {
    // A 405 names the single allowed method in Allow.
    res.headers.emplace_back("Allow", route->second.method);
    return Fail(res, 405, "method not allowed");
  }
  const Call call = route->second.call;
  // Upload bodies are CAR parts, capped by the server at kMaxPart instead.
  if (call != Call::kUpload && req.body.size() > kMaxJsonBody) return Fail(res, 413, "request body too large");
  // token/verify carries its token in the body, so it runs before the Authorization check.
  if (call == Call::kVerifyToken) return VerifyToken(req, res);

  std::string auth = req.Header("Authorization").value_or("");
  if (!auth.starts_with("Bearer ")) return Fail(res, 401, "unauthorized");
  // Seven characters skip "Bearer "; the prefix match is case-sensitive.
  base::Result<store::User> user = tokens_.UserOf(std::string_view(auth).substr(7));
  if (!user.ok()) {
    // Only an unknown token is 401; other lookup errors become 503 or 500.
    if (user.error().message() == store::kUnknownToken) return Fail(res, 401, "unauthorized");
    return StoreFailure(res, user.error());
  }
  switch (call) {
    case Call::kGetSites: return GetSites(user->uid, res);
    case Call::kVerifySite: return VerifySite(user->uid, req, res);
    case Call::kSetSite: return SetSite(user->uid, req, res);
    case Call::kInit: return Init(user->uid, req, res);
    case Call::kUpload: return Upload(user->uid, req, res);
    case Call::kCommit: return Commit(user->uid, req, res);
    case Call::kVerifyToken: break;
  }
}

}  // namespace velmora::service
