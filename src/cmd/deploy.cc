// `deploy`: publishes the project of the working directory: ownership test,
// pin of the public directory, site update, DNSLink update, live address.
#include <optional>
#include <string>

#include "base/console.h"
#include "base/error_exit.h"
#include "base/text.h"
#include "cli/command.h"
#include "cmd/dnslink_creds.h"
#include "cmd/handlers.h"
#include "cmd/pin.h"
#include "cmd/publish_report.h"
#include "cmd/put_car.h"
#include "cmd/service.h"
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

// Tells the user of a request to Cloudflare that failed for good.
void tellCloudflareTrouble(const std::string& trouble) {
  base::PrintErr("velmora: Cloudflare " + base::EscapeControls(trouble) + "\n");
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
  base::Status updated =
      cf.Email.empty() ? dnslink::Cloudflare(cf.Token, "", creds.Domain, root, tellCloudflareTrouble)
                       : dnslink::Cloudflare(cf.Key, cf.Email, creds.Domain, root, tellCloudflareTrouble);
  if (!updated.ok()) {
    base::PrintLine("❌🔗 Failed to update DNSLink");
    base::PrintLine("❌🔗 " + updated.error().message());
    return;
  }
  base::PrintLine("🌎🔗 DNSLink updated!");
}

// The pin road's result in the report.
void record(Outcome& outcome, const PinResult& pinned) {
  outcome.root = pinned.root.String();
  outcome.parts = pinned.parts;
  outcome.bytes = pinned.bytes;
}

}  // namespace

void deployFn(cli::Command& cmd, const Args& /*args*/) {
  PublishReport report(cmd);
  const bool dry_run = report.flags().dry_run;
  if (!dry_run && !auth::GetCredentials().ok()) {
    base::PrintLine("❌ No one is currently logged in");
    report.Finish();
    return;
  }
  std::optional<config::VelmoraConfig> project = readProject();
  if (!project) {
    report.Finish();
    return;
  }
  Outcome& outcome = report.outcome();
  outcome.site = project->Site;
  // The project's own ignore file, beside the project file: builds often
  // wipe their output folder, and the public directory's own with it.
  const PackOptions options{.project_ignore = kIgnoreFileName};

  if (dry_run) {
    PinResult planned = dryRunPath(project->Public, options);
    if (planned.error) {
      report.Finish(planned.error->message());
      return;
    }
    record(outcome, planned);
    report.Finish();
    return;
  }

  base::PrintLine("🌎 Deploying " + project->Site + " (" + project->Id + ")...");

  if (!verifySite(project->Site).ok()) {
    base::PrintLine("❌ User does not own site \"" + project->Site + "\" (" + project->Id + ")");
    report.Finish();
    return;
  }

  PinResult pinned = wsPinPath(cmd.context_ptr(), project->Public, options);
  if (pinned.error) {
    base::PrintLine("❌ Error pinning \"" + project->Public + "\"");
    report.Finish();
    return;
  }
  record(outcome, pinned);

  if (!setSiteRemote(SiteData{*project, pinned.root.String()}).ok()) {
    base::PrintLine("❌ Server rejected updating site with new CID");
    report.Finish();
    return;
  }
  const std::string live = "https://" + project->Site + "." + SiteDomain();
  outcome.url = live;

  updateDNSLink(project->Id, pinned.root);

  base::PrintLine("🌎 Site now live at " + live);
  report.Finish();
}

}  // namespace velmora::cmd
