// `init`: binds the working directory to one of the user's sites by writing
// the project file.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/console.h"
#include "base/error_exit.h"
#include "base/line_reader.h"
#include "base/text.h"
#include "cmd/handlers.h"
#include "cmd/service.h"
#include "cmd/sites.h"
#include "internal/auth/credentials.h"
#include "internal/config/velmora_config.h"
#include "internal/config/velmora_sites.h"
#include "platform/files.h"
#include "platform/standard_input.h"

namespace velmora::cmd {
namespace {

// One answer, line feed included; input that ends first takes the error exit.
std::string readAnswer(base::LineReader& reader) {
  base::Result<std::string> line = reader.ReadLine();
  if (!line.ok()) base::ErrorExit(line.error());
  return std::move(line).value();
}

// The site's number, counting from 1, or nullopt for an answer that is no
// number in 1..count.
std::optional<std::size_t> chosenSite(const std::string& answer, std::size_t count) {
  std::optional<std::int64_t> n = base::ParseInt(base::TrimSpace(answer));
  if (!n || *n < 1 || static_cast<std::uint64_t>(*n) > count) return std::nullopt;
  return static_cast<std::size_t>(*n);
}

// Whether an answer to a (y/N) question is yes: "y" or "yes" in any letter
// case, blanks around it allowed.
bool isYes(std::string_view answer) {
  const std::string word = base::LowerAscii(base::TrimSpace(answer));
  return word == "y" || word == "yes";
}

}  // namespace

void initFn(cli::Command& /*cmd*/, const Args& /*args*/) {
  if (!auth::GetCredentials().ok()) {
    base::PrintLine("❌ No one is currently logged in");
    return;
  }

  base::PrintLine("🌎 Getting your sites...");
  base::Result<config::VelmoraSites> sites = getSites();
  if (!sites.ok()) {
    base::PrintLine("❌ There was an error retrieving your sites");
    return;
  }
  if (sites->empty()) {
    base::PrintLine("🌎 You haven't created any sites! Go to " + ConsoleUrl() +
                    "/sites to create one!");
    return;
  }

  base::PrintLine("🌎 Choose a site to initialize in this directory");
  for (std::size_t i = 0; i < sites->size(); ++i) {
    base::PrintLine("\t[" + std::to_string(i + 1) + "] " + (*sites)[i].Site + "." + SiteDomain());
  }

  base::LineReader reader(platform::ReadStandardInput);
  base::Print("🌎 Enter a number: ");
  std::optional<std::size_t> number = chosenSite(readAnswer(reader), sites->size());
  if (!number) {
    base::PrintLine("❌ Invalid option");
    return;
  }

  base::Print("🌎 What do you want to set as your public directory: (public) ");
  // Enter alone (LF, or CR LF as Windows sends it) or blanks take the
  // default; "." names the working directory itself.
  const std::string answer = readAnswer(reader);
  const std::string_view typed = base::TrimSpace(answer);
  const std::string public_dir = typed.empty() ? "public" : std::string(typed);

  base::Print("🌎 Configure as a single page app (e.g. React, Vue.js, etc.): (y/N) ");
  const bool spa = isYes(readAnswer(reader));

  const config::VelmoraSite& site = (*sites)[*number - 1];
  config::VelmoraConfig project;
  project.Id = site.Id;
  project.Site = site.Site;
  project.Public = public_dir;
  project.SPA = spa;
  project.Version = 0;
  base::ExitIfError(config::SaveVelmoraConfig(project));
  // The first deploy would fail on it; say so while the user is here.
  if (platform::StatPath(public_dir) == platform::PathState::kMissing) {
    base::PrintErr("velmora: the public directory \"" + base::EscapeControls(public_dir) +
                   "\" does not exist yet; put your site's files there before velmora deploy\n");
  }

  base::PrintLine("🌎 Wrote config! Now run \"velmora deploy\" to put your site live!");
}

}  // namespace velmora::cmd
