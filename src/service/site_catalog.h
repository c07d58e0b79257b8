// The gateway's catalog over the service's store: a site's current root
// with the `spa` flag of the project record deployed with it, and whether a
// root is a committed pin (a pin is recorded only once its whole DAG is
// stored).
//
// Answers are kept in memory, so a request for a site's page reads nothing
// from the store, until the store's generation moves: a deploy through this
// process, and equally a rollback, a removal or a deploy made through
// another process, is served from the next request on. A site without a
// root and an unpinned CID are asked each time.
//
// Thread safety: safe to call from several threads at once.
#ifndef VELMORA_SERVICE_SITE_CATALOG_H_
#define VELMORA_SERVICE_SITE_CATALOG_H_

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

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
  // Pinned roots, each with the store's generation before it was read.
  mutable std::unordered_map<ipfs::Cid, std::uint64_t, ipfs::CidHash> pinned_;
};

}  // namespace velmora::service

#endif  // VELMORA_SERVICE_SITE_CATALOG_H_
