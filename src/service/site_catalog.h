// The gateway's catalog over the service's store: a site's current root
// with the `spa` flag of the project record deployed with it, and whether a
// root is a committed pin (a pin is recorded only once its whole DAG is
// stored).
//
// Answers are kept in memory, so a request for a site's page reads nothing
// from the store: a site's root until this process next commits a change
// to the store (a root changes only through this process's API; the admin
// commands add sites but never set a root), a pinned root for good (pins are
// never removed). A site without a root and an unpinned CID are asked each time.
//
// Thread safety: safe to call from several threads at once.
#ifndef VELMORA_SERVICE_SITE_CATALOG_H_
#define VELMORA_SERVICE_SITE_CATALOG_H_

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "gateway/catalog.h"
#include "store/store.h"

namespace velmora::service {

class SiteCatalog : public gateway::Catalog {
 public:
  explicit SiteCatalog(store::Store& store) : store_(store) {}

  std::optional<gateway::SiteRoot> FindSite(const std::string& name) const override;
  bool IsPinned(const ipfs::Cid& cid) const override;

 private:
  struct KnownSite {
    gateway::SiteRoot site;
    std::uint64_t generation;  // the store's generation before it was read
  };

  std::optional<gateway::SiteRoot> ReadSite(const std::string& name) const;

  store::Store& store_;
  mutable std::mutex mu_;  // guards the two below
  mutable std::unordered_map<std::string, KnownSite> sites_;
  mutable std::unordered_set<ipfs::Cid, ipfs::CidHash> pinned_;
};

}  // namespace velmora::service

#endif  // VELMORA_SERVICE_SITE_CATALOG_H_
