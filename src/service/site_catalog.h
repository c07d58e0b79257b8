// The gateway's catalog over the service's database: a site's current root
// with the `spa` flag of the project record deployed with it, and whether a
// root is a committed pin (a pin is recorded only once its whole DAG is
// stored).
//
// Answers are kept in memory, so a request for a site's page reads nothing
// from the database, and never waits there behind an upload being written:
// a site's root, or that there is no such site or root, until RootsChanged
// (a root changes only through this process's API, which calls it after
// each site/set; the admin commands add sites but never set a root), a
// pinned root for good (pins are never removed). An unpinned CID is asked
// each time.
//
// Thread safety: safe to call from several threads at once.
#ifndef VELMORA_SERVICE_SITE_CATALOG_H_
#define VELMORA_SERVICE_SITE_CATALOG_H_

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "gateway/catalog.h"
#include "store/sqlite.h"

namespace velmora::service {

class SiteCatalog : public gateway::Catalog {
 public:
  explicit SiteCatalog(store::Database& db) : db_(db) {}

  std::optional<gateway::SiteRoot> FindSite(const std::string& name) const override;
  bool IsPinned(const ipfs::Cid& cid) const override;
  // A site's root was set: what is kept of every site is read again.
  void RootsChanged() { generation_.fetch_add(1, std::memory_order_acq_rel); }

 private:
  struct KnownSite {
    std::optional<gateway::SiteRoot> site;  // nullopt: no such site, or no root yet
    std::uint64_t generation;  // generation_ before it was read
  };

  std::optional<gateway::SiteRoot> ReadSite(const std::string& name) const;

  store::Database& db_;
  std::atomic<std::uint64_t> generation_{0};
  mutable std::mutex mu_;  // guards the two below
  mutable std::unordered_map<std::string, KnownSite> sites_;
  mutable std::unordered_set<ipfs::Cid, ipfs::CidHash> pinned_;
};

}  // namespace velmora::service

#endif  // VELMORA_SERVICE_SITE_CATALOG_H_
