// The gateway's catalog over the service's store: a site's current root
// with the `spa` flag of the project record deployed with it and the time
// its root last changed, the site a domain of its own serves, and whether
// some committed pin reaches a block (the store's record of what each
// committed pin's DAG reaches).
//
// Answers are kept in memory, so a request for a site's page reads nothing
// from the store, until the store's generation moves: a deploy through this
// process, and equally a rollback, a removal, a domain added or removed or
// a deploy made through another process, is served from the next request
// on; so is the answer that there is no such site, or no root yet. A block
// no committed pin reaches is asked each time. A store that fails is the
// lookup's failure.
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

  base::Result<std::optional<gateway::SiteRoot>> FindSite(const std::string& name) const override;
  base::Result<std::optional<gateway::SiteRoot>> FindDomain(const std::string& host) const override;
  base::Result<bool> IsCommitted(const ipfs::Cid& cid) const override;

 private:
  // An answer read from the store, with the store's generation taken
  // before it was read.
  template <typename T>
  struct Known {
    T value;
    std::uint64_t generation;
  };

  // nullopt: no such site, or no root yet.
  base::Result<std::optional<gateway::SiteRoot>> ReadSite(const std::string& name) const;

  store::Store& store_;
  mutable std::mutex mu_;  // guards the three below
  // By name: the site's root, or nothing (no such site, or no root yet).
  mutable std::unordered_map<std::string, Known<std::optional<gateway::SiteRoot>>> sites_;
  // By host: the name of the site it serves, or nothing (no site has it).
  mutable std::unordered_map<std::string, Known<std::optional<std::string>>> domains_;
  // Blocks some committed pin reaches.
  mutable std::unordered_map<ipfs::Cid, std::uint64_t, ipfs::CidHash> reached_;
};

}  // namespace velmora::service

#endif  // VELMORA_SERVICE_SITE_CATALOG_H_
