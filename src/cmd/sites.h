// The service's site requests, shared by `init` and `deploy`: the list of
// the user's sites, the ownership test and the site update. Each reads the
// stored credentials afresh, prints the lines its failures owe the user and
// returns a short error value; the caller prints its own line after.
#ifndef VELMORA_CMD_SITES_H_
#define VELMORA_CMD_SITES_H_

#include <string>

#include "base/error.h"
#include "codec/json_record.h"
#include "internal/config/velmora_config.h"
#include "internal/config/velmora_sites.h"

namespace velmora::cmd {

// The site update's body: the project record exactly as read, plus the new
// root CID in its text form.
struct SiteData {
  config::VelmoraConfig config;
  std::string CID;
};

// "id", "site", "public", "spa", "version", then "cid". Borrows `data`.
codec::JsonFields SiteDataFields(SiteData& data);

// GET /site/get. Without credentials prints "❌ No one is currently logged
// in" ("auth error"); a transport failure prints its text ("http error"); a
// status other than 200 prints the status and "❌ An error occurred getting
// your sites" ("http resp error"); a body that is not a JSON array of sites
// prints the decoder's text ("resp decode"). JSON null is an empty list.
base::Result<config::VelmoraSites> getSites();

// POST /site/verify {"site": site}. Without credentials prints "❌ No one is
// currently logged in" ("not logged in"); a transport failure prints its
// text and is returned; any status but 200 is "status not 200", unprinted.
base::Status verifySite(const std::string& site);

// POST /site/set with the compact JSON of `data`; failures as verifySite.
base::Status setSiteRemote(const SiteData& data);

}  // namespace velmora::cmd

#endif  // VELMORA_CMD_SITES_H_
