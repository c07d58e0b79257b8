// The gateway's catalog over the service's database: a site's current root
// with the `spa` flag of the project record deployed with it, and whether a
// root is a committed pin (a pin is recorded only once its whole DAG is
// stored).
//
// Thread safety: as the Database it reads from.
#ifndef VELMORA_SERVICE_SITE_CATALOG_H_
#define VELMORA_SERVICE_SITE_CATALOG_H_

#include <optional>
#include <string>

#include "gateway/catalog.h"
#include "store/sqlite.h"

namespace velmora::service {

class SiteCatalog : public gateway::Catalog {
 public:
  explicit SiteCatalog(store::Database& db) : db_(db) {}

  std::optional<gateway::SiteRoot> FindSite(const std::string& name) const override;
  bool IsPinned(const ipfs::Cid& cid) const override;

 private:
  store::Database& db_;
};

}  // namespace velmora::service

#endif  // VELMORA_SERVICE_SITE_CATALOG_H_
