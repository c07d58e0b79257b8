// What the gateway asks of the service's store besides blocks: the current
// root of a site, and whether a root is stored and committed.
#ifndef VELMORA_GATEWAY_CATALOG_H_
#define VELMORA_GATEWAY_CATALOG_H_

#include <optional>
#include <string>

#include "ipfs/cid.h"

namespace velmora::gateway {

struct SiteRoot {
  ipfs::Cid root;
  bool spa = false;  // the project record deployed with the root says "spa": true
};

// Implementations must be safe to call from several threads at once.
class Catalog {
 public:
  virtual ~Catalog() = default;
  // The site named `name` (the first label of its host) and its current
  // root; nullopt when there is no such site or it has no root yet.
  virtual std::optional<SiteRoot> FindSite(const std::string& name) const = 0;
  // Whether `cid` is the root of a pin whose whole DAG is stored.
  virtual bool IsPinned(const ipfs::Cid& cid) const = 0;
};

}  // namespace velmora::gateway

#endif  // VELMORA_GATEWAY_CATALOG_H_
