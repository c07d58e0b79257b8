#include "service/site_catalog.h"

#include <nlohmann/json.hpp>

#include "store/sites.h"
#include "store/uploads.h"

namespace velmora::service {

std::optional<gateway::SiteRoot> SiteCatalog::FindSite(const std::string& name) const {
  base::Result<std::optional<store::Deployed>> deployed = store::DeployedSite(db_, name);
  if (!deployed.ok() || !deployed->has_value()) return std::nullopt;
  base::Result<ipfs::Cid> root = ipfs::Cid::FromString((*deployed)->root);
  if (!root.ok()) return std::nullopt;
  // The record was checked as a JSON object when it was deployed; anything
  // else in it (a record from an older deploy without "spa") means false.
  nlohmann::json project = nlohmann::json::parse((*deployed)->project, nullptr, false);
  bool spa = false;
  if (project.is_object()) {
    auto flag = project.find("spa");
    spa = flag != project.end() && flag->is_boolean() && flag->get<bool>();
  }
  return gateway::SiteRoot{*root, spa};
}

bool SiteCatalog::IsPinned(const ipfs::Cid& cid) const {
  base::Result<bool> pinned = store::IsPinnedRoot(db_, cid.String());
  return pinned.ok() && *pinned;
}

}  // namespace velmora::service
