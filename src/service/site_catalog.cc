#include "service/site_catalog.h"

#include <chrono>

#include <nlohmann/json.hpp>

namespace velmora::service {
namespace {

// Names, hosts and CIDs come from requests: past this many, the kept
// answers of a kind are dropped and gathered again.
constexpr std::size_t kMaxKept = 4096;

// Keeps `value` under `key` in `kept`, dropping everything first when full.
template <typename Map, typename Key, typename Value>
void Keep(Map& kept, const Key& key, Value value) {
  if (kept.size() >= kMaxKept) kept.clear();
  kept.insert_or_assign(key, std::move(value));
}

}  // namespace

base::Result<std::optional<gateway::SiteRoot>> SiteCatalog::FindSite(const std::string& name) const {
  // Taken before reading: a commit after this makes what is read below stale.
  const std::uint64_t generation = store_.Generation();
  {
    std::lock_guard<std::mutex> lock(mu_);
    auto known = sites_.find(name);
    if (known != sites_.end() && known->second.generation == generation) return known->second.value;
  }
  base::Result<std::optional<gateway::SiteRoot>> site = ReadSite(name);
  if (!site.ok()) return site;  // a failing store: asked again next time
  // That there is no such site is kept too: requests for made-up names
  // read the store once per change.
  std::lock_guard<std::mutex> lock(mu_);
  Keep(sites_, name, Known<std::optional<gateway::SiteRoot>>{*site, generation});
  return site;
}

base::Result<std::optional<gateway::SiteRoot>> SiteCatalog::ReadSite(const std::string& name) const {
  base::Result<std::optional<store::Deployed>> deployed = store_.DeployedSite(name);
  if (!deployed.ok()) return deployed.error();
  if (!deployed->has_value()) return std::optional<gateway::SiteRoot>();
  base::Result<ipfs::Cid> root = ipfs::Cid::FromString((*deployed)->root);
  if (!root.ok()) return std::optional<gateway::SiteRoot>();
  // The record was checked as a JSON object when it was deployed; anything
  // else in it (a record from an older deploy without "spa") means false.
  nlohmann::json project = nlohmann::json::parse((*deployed)->project, nullptr, false);
  bool spa = false;
  if (project.is_object()) {
    auto flag = project.find("spa");
    spa = flag != project.end() && flag->is_boolean() && flag->get<bool>();
  }
  const auto changed = std::chrono::system_clock::time_point(std::chrono::seconds((*deployed)->since));
  return std::optional<gateway::SiteRoot>(gateway::SiteRoot{*root, spa, changed});
}

base::Result<std::optional<gateway::SiteRoot>> SiteCatalog::FindDomain(const std::string& host) const {
  const std::uint64_t generation = store_.Generation();
  std::optional<std::string> site;
  bool known = false;
  {
    std::lock_guard<std::mutex> lock(mu_);
    auto found = domains_.find(host);
    if (found != domains_.end() && found->second.generation == generation) {
      site = found->second.value;
      known = true;
    }
  }
  if (!known) {
    // Most hosts asked about are no site's (the API's own name behind a
    // proxy): that answer is kept too.
    base::Result<std::optional<std::string>> read = store_.SiteOfDomain(host);
    if (!read.ok()) return read.error();
    site = *read;
    std::lock_guard<std::mutex> lock(mu_);
    Keep(domains_, host, Known<std::optional<std::string>>{site, generation});
  }
  if (!site) return std::optional<gateway::SiteRoot>();
  return FindSite(*site);
}

base::Result<bool> SiteCatalog::IsCommitted(const ipfs::Cid& cid) const {
  const std::uint64_t generation = store_.Generation();
  {
    std::lock_guard<std::mutex> lock(mu_);
    auto known = reached_.find(cid);
    if (known != reached_.end() && known->second == generation) return true;
  }
  base::Result<bool> reached = store_.IsReached(cid);
  if (!reached.ok() || !*reached) return reached;
  std::lock_guard<std::mutex> lock(mu_);
  Keep(reached_, cid, generation);
  return true;
}

}  // namespace velmora::service
