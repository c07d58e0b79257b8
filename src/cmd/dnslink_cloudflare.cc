// `velmora dnslink cloudflare`: asks for the domain of the working
// directory's site and the Cloudflare credentials for its DNSLink record,
// and saves them in the site's DNSLink file: the credentials as typed (less
// surrounding blanks), the domain as DNS means it. Nothing is sent.
#include <optional>
#include <string>
#include <string_view>

#include "base/console.h"
#include "base/error_exit.h"
#include "base/line_reader.h"
#include "base/text.h"
#include "cmd/dnslink_creds.h"
#include "cmd/handlers.h"
#include "internal/auth/credentials.h"
#include "internal/config/paths.h"
#include "internal/config/velmora_config.h"
#include "platform/echo_off.h"
#include "platform/files.h"
#include "platform/standard_input.h"

namespace velmora::cmd {
namespace {

// Prints `prompt` and reads one answer, line feed included; a secret is not
// shown as it is typed. Input that ends before a line feed takes the error
// exit ("EOF").
std::string Ask(base::LineReader& reader, std::string_view prompt, bool secret = false) {
  base::Result<std::string> line = [&reader, prompt, secret] {
    // From before the prompt shows: keys typed at once are not echoed either.
    std::optional<platform::EchoOff> hidden;
    if (secret) hidden.emplace();
    base::Print(prompt);
    return reader.ReadLine();
  }();
  if (!line.ok()) base::ErrorExit(line.error());
  return std::move(*line);
}

std::string Trimmed(std::string_view answer) { return std::string(base::TrimSpace(answer)); }

}  // namespace

void dnslinkCloudflareFn(cli::Command& /*cmd*/, const Args& /*args*/) {
  if (!auth::GetCredentials().ok()) {
    base::PrintLine("❌ You are not logged in. Please login to continue");
    return;
  }
  base::Result<config::VelmoraConfig> project = config::ReadVelmoraConfig();
  if (!project.ok()) {
    base::PrintLine("❌ Needs to be ran in a directory with \"velmora.config.json\"");
    return;
  }

  base::LineReader reader(platform::ReadStandardInput);
  // The domain is tested as read, line feed and blanks included.
  const std::string domain = Ask(reader, "🔗 Please enter the domain you would like to configure for DNSLink: ");
  if (domain.find('.') == std::string::npos) {
    base::PrintLine("❌ Invalid domain");
    return;
  }
  if (domain.starts_with("https:") || domain.starts_with("http:")) {
    base::PrintLine("❌ Please enter domain only. (Don't include http:// or https://");
    return;
  }
  // The same tests on the domain as it would be kept, and the form of a
  // host name: a domain that DNS cannot hold would fail only at the next
  // deploy, after the site went live.
  const std::string kept = DNSLinkDomain(domain);
  switch (CheckDNSLinkDomain(kept)) {
    case DomainVerdict::kScheme:
      base::PrintLine("❌ Please enter domain only. (Don't include http:// or https://");
      return;
    case DomainVerdict::kInvalid:
      base::PrintLine("❌ Invalid domain");
      return;
    case DomainVerdict::kOk:
      break;
  }

  base::PrintLine("🔗 Please choose an option for Cloudflare (details only stored locally)");
  base::PrintLine("\t[1] Use API Token only (more secure)");
  base::PrintLine("\t[2] Use API Key and Email");
  const std::optional<std::int64_t> option = base::ParseInt(base::TrimSpace(Ask(reader, "🔗 Enter a number: ")));

  DNSLinkCreds creds{.Domain = kept, .Provider = kCloudflareProvider, .Cloudflare = {}};
  if (option == 1) {
    creds.Cloudflare.Token = Trimmed(Ask(reader, "🔗 Enter your API Token: ", /*secret=*/true));
  } else if (option == 2) {
    creds.Cloudflare.Key = Trimmed(Ask(reader, "🔗 Enter your API Key: ", /*secret=*/true));
    creds.Cloudflare.Email = Trimmed(Ask(reader, "🔗 Enter your Email for Cloudflare: "));
  } else {
    base::PrintLine("❌ Invalid option");
    return;
  }

  const std::string path = config::GetDNSLinkPath(project->Id);
  base::ExitIfError(platform::WriteSecretFile(path, codec::WriteJsonCompact(DNSLinkCredsFields(creds))));
  base::PrintLine("🔗 Credentials saved!");
}

}  // namespace velmora::cmd
