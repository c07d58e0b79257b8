// `deploy`: publishes the project of the working directory: ownership test,
// pin of the public directory, site update, DNSLink update, live address.
#include <optional>
#include <string>

#include "base/console.h"
#include "base/error_exit.h"
#include "cli/command.h"
#include "cmd/dnslink_creds.h"
#include "cmd/handlers.h"
#include "cmd/pin.h"
#include "cmd/put_car.h"
#include "cmd/settings.h"
#include "cmd/sites.h"
#include "codec/json_record.h"
#include "dnslink/dnslink.h"
#include "internal/auth/credentials.h"
#include "internal/config/paths.h"
#include "internal/config/velmora_config.h"
#include "ipfs/cid.h"
#include "platform/files.h"

namespace velmora::cmd {
namespace {

// Reads the project file of the working directory, printing the same two
// failure lines as config::ReadVelmoraConfig; nullopt after such a line.
std::optional<config::VelmoraConfig> readProject() {
  base::Result<std::string> text = platform::ReadFile(config::kProjectFileName);
  if (!text.ok()) {
    base::PrintLine("❌ Could not read \"velmora.config.json\" file");
    return std::nullopt;
  }
  config::VelmoraConfig project;
  if (!codec::ReadJsonRecord(*text, config::VelmoraConfigFields(project)).ok()) {
    base::PrintLine("❌ \"velmora.config.json\" file is corrupt. Please rerun \"velmora init\"");
    return std::nullopt;
  }
  return project;
}

// Points the site's DNSLink record at `root` when the site has a DNSLink
// file; a file that is not a DNSLink record takes the error exit.
void updateDNSLink(const std::string& site_id, const ipfs::Cid& root) {
  base::Result<std::string> text = platform::ReadFile(config::GetDNSLinkPath(site_id));
  if (!text.ok()) return;
  DNSLinkCreds creds;
  base::ExitIfError(codec::ReadJsonRecord(*text, DNSLinkCredsFields(creds)));

  base::PrintLine("🌎🔗 Updating DNSLink for " + creds.Domain + "...");
  if (creds.Provider != kCloudflareProvider) {
    base::PrintLine("❌🔗 Unknown provider");
    return;
  }
  // A stored e-mail selects the API key; otherwise the token is the key.
  const CloudflareCreds& cf = creds.Cloudflare;
  base::Status updated = cf.Email.empty() ? dnslink::Cloudflare(cf.Token, "", creds.Domain, root)
                                          : dnslink::Cloudflare(cf.Key, cf.Email, creds.Domain, root);
  if (!updated.ok()) {
    base::PrintLine("❌🔗 Failed to update DNSLink");
    base::PrintLine("❌🔗 " + updated.error().message());
    return;
  }
  base::PrintLine("🌎🔗 DNSLink updated!");
}

}  // namespace

void deployFn(cli::Command& cmd, const Args& /*args*/) {
  if (!auth::GetCredentials().ok()) {
    base::PrintLine("❌ No one is currently logged in");
    return;
  }
  std::optional<config::VelmoraConfig> project = readProject();
  if (!project) return;

  base::PrintLine("🌎 Deploying " + project->Site + " (" + project->Id + ")...");

  if (!verifySite(project->Site).ok()) {
    base::PrintLine("❌ User does not own site \"" + project->Site + "\" (" + project->Id + ")");
    return;
  }

  PinResult pinned = wsPinPath(cmd.context_ptr(), project->Public);
  if (pinned.error) {
    base::PrintLine("❌ Error pinning \"" + project->Public + "\"");
    return;
  }

  if (!setSiteRemote(SiteData{*project, pinned.root.String()}).ok()) {
    base::PrintLine("❌ Server rejected updating site with new CID");
    return;
  }

  updateDNSLink(project->Id, pinned.root);

  base::PrintLine(std::string("🌎 Site now live at https://") + project->Site + "." + settings::kSiteDomain);
}

}  // namespace velmora::cmd
