// What the gateway asks of the service's store besides blocks: a site's
// current root (by its name or by one of its own host names), and whether a
// block belongs to a committed DAG. A lookup fails only when the store
// cannot answer (ipfs::Unavailable when it cannot be reached for now).
#ifndef VELMORA_GATEWAY_CATALOG_H_
#define VELMORA_GATEWAY_CATALOG_H_

#include <chrono>
#include <optional>
#include <string>

#include "base/error.h"
#include "ipfs/cid.h"

namespace velmora::gateway {

struct SiteRoot {
  ipfs::Cid root;
  bool spa = false;  // the project record deployed with the root says "spa": true
  // When the site's root last changed (a deploy, or a rollback, which moves
  // it forward too); nullopt when the store keeps no time for it.
  std::optional<std::chrono::system_clock::time_point> changed;
};

// Implementations must be safe to call from several threads at once.
class Catalog {
 public:
  virtual ~Catalog() = default;
  // The site named `name` (the first label of its host under the site
  // domain) and its current root; nullopt when there is no such site or it
  // has no root yet. `name` is a valid site name: lower-case letters, digits
  // and inner hyphens.
  virtual base::Result<std::optional<SiteRoot>> FindSite(const std::string& name) const = 0;
  // The site served on its own host name `host` (lower case, no port, no
  // final dot), as FindSite; nullopt when no site has that domain. Asked
  // for every request whose Host is neither under the site domain nor an IP
  // address, so it should answer from memory.
  virtual base::Result<std::optional<SiteRoot>> FindDomain(const std::string& host) const = 0;
  // Whether some committed pin's DAG holds the block `cid`: its root or any
  // block below it. Only such blocks are served by CID.
  virtual base::Result<bool> IsCommitted(const ipfs::Cid& cid) const = 0;
};

}  // namespace velmora::gateway

#endif  // VELMORA_GATEWAY_CATALOG_H_
