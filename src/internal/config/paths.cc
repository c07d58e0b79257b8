/*
 * Builds the program's state paths under the home directory again on every call, with getConfigDir
 * as the base of the others. GetDNSLinkPath checks the site id first, then calls getConfigDir
 * twice: once to create the dnslink directory and once for the returned path.
 */
#include "internal/config/paths.h"

#include <string>

#include "base/error_exit.h"
#include "base/home_dir.h"
#include "base/slash_path.h"
#include "platform/files.h"

namespace velmora::config {

std::string getConfigDir() {
  base::Result<std::string> home = base::HomeDir();
  if (!home.ok()) base::ErrorExit(home.error());
  // SlashJoin cleans its result, so this trailing slash and extra slashes in HOME drop out; a home
  // of /h// gives /h/.velmora.
  std::string dir = base::SlashJoin({*home, ".velmora/"});
  (void)platform::MakeDirs(dir);  // a failure shows in the file operation that follows
  return dir;
}

std::string GetCredsPath() { return base::SlashJoin({getConfigDir(), "creds.json"}); }

std::string GetDNSLinkPath(std::string_view site) {
  if (site.find_first_of("/\\") != std::string_view::npos) {
    base::ErrorExit(base::Error("invalid site id: it must not contain \"/\" or \"\\\""));
  }
  (void)platform::MakeDirs(base::SlashJoin({getConfigDir(), "dnslink"}));
  const std::string file = std::string(site) + ".json";
  return base::SlashJoin({getConfigDir(), "dnslink", file});
}

}  // namespace velmora::config
