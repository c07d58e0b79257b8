// Sites: a DNS-label name, an owner, the current root and the project record
// of the last deploy, and the history of deploys.
#ifndef VELMORA_STORE_SITES_H_
#define VELMORA_STORE_SITES_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "store/sqlite.h"

namespace velmora::store {

inline constexpr const char* kBadSiteName =
    "invalid site name: use lower-case letters, digits and hyphens (at most 63, no hyphen at either end)";
inline constexpr const char* kSiteTaken = "site name taken";
// "ipfs" would shadow the subdomain gateway's hosts (CID.ipfs.<domain>).
inline constexpr const char* kReservedSiteName = "site name reserved: ipfs";
inline constexpr const char* kNotYourSite = "site not found";
inline constexpr const char* kRootNotPinned = "root is not a committed pin of this user";

struct Site {
  std::string id;
  std::string name;
  std::string owner_email;
  std::string root;     // "" before the first deploy
  std::string project;  // the project record of the last deploy, JSON
  // The owner's latest pin of `root` (its name and time), if any.
  std::string pin_name;
  std::int64_t pin_time = 0;
};

// What a site's host serves: the root and project record of its last deploy.
struct Deployed {
  std::string root;
  std::string project;
};

bool ValidSiteName(const std::string& name);

// Creates a site owned by the user of `email`; returns its id.
base::Result<std::string> AddSite(Database& db, const std::string& email, const std::string& name);
// Every site, by name.
base::Result<std::vector<Site>> ListSites(Database& db);
// The sites of one user, by name.
base::Result<std::vector<Site>> SitesOf(Database& db, const std::string& uid);
// Makes `root` the current root of the site `site_id` and records the deploy,
// in one transaction: only when the site is the user's (else kNotYourSite)
// and `root` is a committed pin of the same user (else kRootNotPinned).
base::Status SetSiteRoot(Database& db, const std::string& uid, const std::string& site_id, const std::string& root,
                         const std::string& project);
// The current root of the site named `name`; nothing when there is no such
// site or it has not been deployed yet.
base::Result<std::optional<Deployed>> DeployedSite(Database& db, const std::string& name);

}  // namespace velmora::store

#endif  // VELMORA_STORE_SITES_H_
