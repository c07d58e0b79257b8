// The service's API: the seven requests that velmora sends (token/verify,
// site/get, site/verify, site/set on the API address; init, upload, commit
// on the upload address), answered over one store. Both addresses may be
// the same: the paths differ.
//
// Every request but token/verify needs "Authorization: Bearer <token>" of a
// user (401 otherwise). Failures answer {"error": "<text>"} with a 4xx
// status; JSON bodies are capped at kMaxJsonBody (413), upload parts at
// kMaxPart by the server.
//
// Thread safety: Handle may run on several threads at once.
#ifndef VELMORA_SERVICE_API_H_
#define VELMORA_SERVICE_API_H_

#include <cstddef>
#include <string>

#include "server/http_server.h"
#include "store/store.h"

namespace velmora::service {

inline constexpr std::size_t kMaxJsonBody = 1u << 20;
inline constexpr std::size_t kMaxPart = 64u << 20;

class Api {
 public:
  explicit Api(store::Store& store) : store_(store) {}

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
};

}  // namespace velmora::service

#endif  // VELMORA_SERVICE_API_H_
