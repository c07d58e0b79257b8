// token/verify and the site requests.
#include <algorithm>

#include "gateway/site_files.h"
#include "service/answers.h"
#include "service/api.h"

namespace velmora::service {

using nlohmann::json;
using nlohmann::ordered_json;

// Answers the user of the token in the body and echoes the token back as accessToken; an unknown
// token is 401 "invalid token".
void Api::VerifyToken(const server::Request& req, server::Response& res) const {
  std::optional<json> body = ObjectBody(req, res);
  if (!body) return;
  std::optional<std::string> token = StringMember(*body, "token", res);
  if (!token) return;
  base::Result<store::User> user = tokens_.UserOf(*token);
  if (!user.ok()) {
    if (user.error().message() == store::kUnknownToken) return Fail(res, 401, "invalid token");
    return StoreFailure(res, user.error());
  }
  Answer(res, 200,
         ordered_json{{"uid", user->uid}, {"email", user->email}, {"displayName", user->name}, {"accessToken", *token}});
}

void Api::GetSites(const std::string& uid, server::Response& res) const {
  base::Result<std::vector<store::Site>> sites = store_.SitesOf(uid);
  if (!sites.ok()) return StoreFailure(res, sites.error());
  // An empty JSON array when the user has no sites.
  ordered_json list = ordered_json::array();
  for (const store::Site& site : *sites) list.push_back(ordered_json{{"id", site.id}, {"site", site.name}, {"cid", site.root}});
  Answer(res, 200, list);
}

void Api::VerifySite(const std::string& uid, const server::Request& req, server::Response& res) const {
  std::optional<json> body = ObjectBody(req, res);
  if (!body) return;
  std::optional<std::string> name = StringMember(*body, "site", res);
  if (!name) return;
  base::Result<std::vector<store::Site>> sites = store_.SitesOf(uid);
  if (!sites.ok()) return StoreFailure(res, sites.error());
  // The name is matched exactly against the user's own sites, so a site that does not exist is
  // answered 403 like another user's.
  bool owns = std::any_of(sites->begin(), sites->end(), [&](const store::Site& s) { return s.name == *name; });
  if (!owns) return Fail(res, 403, store::kNotYourSite);
  Answer(res, 200, json::object());
}

// Deploys root `cid` to site `id`, with the rest of the body as its project record, after the size
// and redirect checks.
void Api::SetSite(const std::string& uid, const server::Request& req, server::Response& res) const {
  std::optional<json> body = ObjectBody(req, res);
  if (!body) return;
  std::optional<std::string> id = StringMember(*body, "id", res);
  if (!id) return;
  std::optional<std::string> cid = StringMember(*body, "cid", res);
  if (!cid) return;
  // The project record is the body without the new root.
  json project = *body;
  project.erase("cid");
  // Every other member, id included, stays in the record; its compact dump must fit kMaxProject,
  // 65536 bytes.
  const std::string record = project.dump();
  if (record.size() > kMaxProject) {
    return Fail(res, 400, "project record too large (at most " + std::to_string(kMaxProject) + " bytes)");
  }
  // A _redirects file steers every missing path of a site: one that does
  // not parse is refused before the site serves it. Only a committed pin's
  // files are read (any other root is refused below), and those are served
  // by CID to anyone already.
  if (base::Result<ipfs::Cid> root = ipfs::Cid::FromString(*cid); root.ok()) {
    // Reached only when the cid parses; an unparsable one skips the redirect check and goes
    // straight to Deploy.
    base::Result<bool> pinned = store_.IsPinnedRoot(*cid);
    if (!pinned.ok()) return StoreFailure(res, pinned.error());
    // An unpinned root counts as OK here; only a pinned root's files are read.
    base::Status redirects = *pinned ? gateway::CheckRedirectsFile(store_, *root) : base::OkStatus();
    if (!redirects.ok()) {
      const std::string& why = redirects.error().message();
      // An error prefixed with kRedirectsFile and ":" describes the file itself and is the
      // caller's 400; any other error is the store's.
      if (why.starts_with(std::string(gateway::kRedirectsFile) + ":")) return Fail(res, 400, why);
      return StoreFailure(res, redirects.error());
    }
  }
  // settings_.keep (20 by default) bounds the site's history entries.
  base::Status status = store_.Deploy(uid, *id, *cid, record, settings_.keep);
  if (status.ok()) return Answer(res, 200, json::object());
  const std::string& why = status.error().message();
  if (why == store::kNotYourSite) return Fail(res, 403, why);
  // A root with no committed pin is a conflict, 409.
  if (why == store::kRootNotPinned) return Fail(res, 409, why);
  StoreFailure(res, status.error());
}

}  // namespace velmora::service
