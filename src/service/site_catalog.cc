#include "service/site_catalog.h"

#include <nlohmann/json.hpp>

namespace velmora::service {
namespace {

// Names and CIDs come from requests: past this many, the kept answers are
// dropped and gathered again.
constexpr std::size_t kMaxKept = 4096;

}  // namespace

std::optional<gateway::SiteRoot> SiteCatalog::FindSite(const std::string& name) const {
  // Taken before reading: a commit after this makes what is read below stale.
  const std::uint64_t generation = store_.Generation();
  {
    std::lock_guard<std::mutex> lock(mu_);
    auto known = sites_.find(name);
    if (known != sites_.end() && known->second.generation == generation) return known->second.site;
  }
  std::optional<gateway::SiteRoot> site = ReadSite(name);
  if (site) {
    std::lock_guard<std::mutex> lock(mu_);
    if (sites_.size() >= kMaxKept) sites_.clear();
    sites_.insert_or_assign(name, KnownSite{*site, generation});
  }
  return site;
}

std::optional<gateway::SiteRoot> SiteCatalog::ReadSite(const std::string& name) const {
  base::Result<std::optional<store::Deployed>> deployed = store_.DeployedSite(name);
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
  const std::uint64_t generation = store_.Generation();
  {
    std::lock_guard<std::mutex> lock(mu_);
    auto known = pinned_.find(cid);
    if (known != pinned_.end() && known->second == generation) return true;
  }
  base::Result<bool> pinned = store_.IsPinnedRoot(cid.String());
  if (!pinned.ok() || !*pinned) return false;
  std::lock_guard<std::mutex> lock(mu_);
  if (pinned_.size() >= kMaxKept) pinned_.clear();
  pinned_.insert_or_assign(cid, generation);
  return true;
}

}  // namespace velmora::service
