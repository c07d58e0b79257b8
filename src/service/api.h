// The service's API: the seven requests that velmora sends (token/verify,
// site/get, site/verify, site/set on the API address; init, upload, commit
// on the upload address), answered over one store. Both addresses may be
// the same: the paths differ.
//
// Every request but token/verify needs "Authorization: Bearer <token>" of a
// user (401 otherwise). Failures answer {"error": "<text>"} with a 4xx
// status, or 507 when a part would pass the user's quota ("quota
// exceeded") or the disk takes no more ("out of space"); JSON bodies are
// capped at kMaxJsonBody (413), upload parts at kMaxPart by the server, a
// block at kMaxBlock, a pin's name at kMaxPinName and a project record at
// kMaxProject (400).
//
// Thread safety: Handle may run on several threads at once.
#ifndef VELMORA_SERVICE_API_H_
#define VELMORA_SERVICE_API_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "server/http_server.h"
#include "service/token_cache.h"
#include "store/store.h"

namespace velmora::service {

inline constexpr std::size_t kMaxJsonBody = 1u << 20;
inline constexpr std::size_t kMaxPart = 64u << 20;
// The IPFS network's own limit on a block.
inline constexpr std::size_t kMaxBlock = 2u << 20;
// A folder name of 255 UTF-16 units fits.
inline constexpr std::size_t kMaxPinName = 1024;
inline constexpr std::size_t kMaxProject = 64u << 10;

struct ApiSettings {
  int keep = 20;  // history entries each site keeps
  std::optional<std::int64_t> default_quota;  // of users without their own
};

class Api {
 public:
  // The store and the token cache must outlive the Api.
  Api(store::Store& store, TokenCache& tokens, ApiSettings settings)
      : store_(store), tokens_(tokens), settings_(settings) {}

  void Handle(const server::Request& req, server::Response& res) const;

 private:
  void VerifyToken(const server::Request& req, server::Response& res) const;
  void GetSites(const std::string& uid, server::Response& res) const;
  void VerifySite(const std::string& uid, const server::Request& req, server::Response& res) const;
  void SetSite(const std::string& uid, const server::Request& req, server::Response& res) const;
  void Init(const std::string& uid, const server::Request& req, server::Response& res) const;
  void Upload(const std::string& uid, const server::Request& req, server::Response& res) const;
  void Commit(const std::string& uid, const server::Request& req, server::Response& res) const;

  store::Store& store_;
  TokenCache& tokens_;
  const ApiSettings settings_;
};

}  // namespace velmora::service

#endif  // VELMORA_SERVICE_API_H_
