/*
 * Builds the command tree, looks for an optional configuration file in the home directory, and
 * runs the tree on the process's arguments. Execute first installs the out-of-memory handler and
 * sets up the console, then builds the tree and passes the words after the program name to
 * cli::Execute. initConfig is registered on the root and runs when the tree starts. The search
 * tries every known extension before the bare name and stops at the first entry that exists and is
 * not a directory.
 */
#include "cmd/root.h"

#include <filesystem>
#include <new>
#include <string>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/console.h"
#include "base/error_exit.h"
#include "base/home_dir.h"
#include "base/slash_path.h"
#include "cli/execute.h"
#include "cmd/handlers.h"
#include "cmd/publish_report.h"
#include "cmd/service.h"
#include "platform/files.h"
#include "platform/startup.h"

namespace velmora::cmd {
namespace {

constexpr const char* kConfigName = ".velmora-cli";
// Tried in this order, then the bare name; the first usable one wins, so a .json file hides a
// .toml file beside it.
constexpr const char* kConfigExtensions[] = {"json", "toml",  "yaml",   "yml",    "properties", "props",
                                             "prop", "hcl",   "tfvars", "dotenv", "env",        "ini"};

std::unique_ptr<cli::Command> NewCmd(const char* use, const char* short_text, std::string long_text,
                                     cli::Handler handler = {}) {
  // An empty handler is left for commands that only group others, such as dnslink.
  return std::make_unique<cli::Command>(use, short_text, std::move(long_text), std::move(handler));
}

// Whether a name can be taken: it exists (links followed) and is not a
// directory. A name whose status cannot be read is passed over.
bool IsConfigCandidate(const std::filesystem::path& path) {
  std::error_code ec;
  // The error_code overload puts a failure in ec instead of throwing; status follows links, so a
  // link to a file counts as a file.
  std::filesystem::file_status status = std::filesystem::status(path, ec);
  if (ec) return false;
  return std::filesystem::exists(status) && !std::filesystem::is_directory(status);
}

// The first configuration file name in `home` that can be taken, or "".
std::string FindConfigFile(const std::string& home) {
  std::error_code ec;
  std::filesystem::path dir = std::filesystem::absolute(base::Utf8Path(home), ec);
  // When absolute fails, the home path is used as given.
  if (ec) dir = base::Utf8Path(home);
  dir = dir.lexically_normal();
  std::vector<std::string> names;
  for (const char* ext : kConfigExtensions) names.push_back(std::string(kConfigName) + "." + ext);
  names.push_back(kConfigName);
  for (const std::string& name : names) {
    std::filesystem::path path = dir / base::Utf8Path(name);
    // make_preferred turns separators into the platform's own before the path is returned.
    if (IsConfigCandidate(path)) return base::PathUtf8(path.make_preferred());
  }
  return "";
}

// Whether `text` is a JSON object.
bool IsJsonObject(const std::string& text) {
  std::size_t first = text.find_first_not_of(" \t\r\n");
  // Requiring a leading '{' rejects arrays, strings and numbers that accept alone would pass; this
  // overload of accept reports bad text by returning false.
  if (first == std::string::npos || text[first] != '{') return false;
  return nlohmann::json::accept(text);
}

}  // namespace

std::unique_ptr<cli::Command> NewRootCmd() {
  // Read once, so every help text that names the console uses the same base address.
  const std::string console = ConsoleUrl();
  auto rootCmd = NewCmd("velmora", "The Velmora CLI tool",
                        "Velmora provides cloud services for the distributed web");
  rootCmd->SetVersion(kVersion);
  cli::Command& deployCmd = rootCmd->AddCommand(NewCmd(
      "deploy", "Deploys your project to the internet and IPFS",
      "Will deploy your project to Velmora servers so it can be accessed on the internet and on IPFS",
      deployFn));
  AddPublishFlags(deployCmd, /*cid_only=*/false);
  cli::Command& dnslinkCmd = rootCmd->AddCommand(NewCmd(
      "dnslink", "Lets you configure DNSLink locally", "Configures DNSLink to be ran when you deploy your site"));
  dnslinkCmd.AddCommand(NewCmd("cloudflare", "Configures Cloudflare for DNSLink",
                               "Saves Cloudflare configuration for use in DNSLink deployments",
                               dnslinkCloudflareFn));
  rootCmd->AddCommand(NewCmd("init", "Initializes a project",
                             "Will initialize a project. You can create new projects at " + console + "/projects",
                             initFn));
  rootCmd->AddCommand(NewCmd("login", "Log the CLI in to Velmora",
                             "Login to the Velmora CLI using an access token generated from " + console +
                                 "/tokens.\n\nSign up at " + console +
                                 "/signup/\tif you don't already have an account.",
                             loginFn));
  rootCmd->AddCommand(NewCmd("logout", "Log the CLI out of Velmora",
                             "This will log you out of the Velmora CLI. You will need to login again to use "
                             "any Velmora services.",
                             logoutFn));
  cli::Command& pinCmd = rootCmd->AddCommand(
      NewCmd("pin", "Pins a file to IPFS", "Will pin a single file (subject to change) to IPFS", pinFn));
  // pin takes the publish flags with cid_only set, unlike deploy.
  AddPublishFlags(pinCmd, /*cid_only=*/true);
  rootCmd->OnInitialize(initConfig);
  rootCmd->Flags().AddBool("toggle", 't', "Help message for toggle");
  rootCmd->AddCommand(NewCmd("whoami", "Displays the current user",
                             "Will print out the details of the currently logged in user", whoamiFn));
  return rootCmd;
}

void initConfig() {
  base::Result<std::string> home = base::HomeDir();
  if (!home.ok()) base::ErrorExit(home.error());
  std::string path = FindConfigFile(*home);
  if (path.empty()) return;
  // A file that cannot be read, or is not a JSON object, is passed over with no line printed.
  base::Result<std::string> text = platform::ReadFile(path);
  if (!text.ok() || !IsJsonObject(*text)) return;
  base::PrintErr("Using config file: " + path + "\n");
}

int Execute(int argc, char** argv) {
  // From here on, operator new calls OutOfMemoryExit when an allocation fails, before it would
  // throw std::bad_alloc.
  std::set_new_handler(base::OutOfMemoryExit);
  platform::SetUpConsole();
  std::unique_ptr<cli::Command> rootCmd = NewRootCmd();
  platform::ExitIfStartedFromDesktop();
  // Skips argv[0] when present: argc 3 gives argv[1] and argv[2], while argc 0 gives an empty list
  // rather than a range starting past the end.
  std::vector<std::string> words(argv + (argc > 0 ? 1 : 0), argv + argc);
  base::ExitIfError(cli::Execute(*rootCmd, words));
  // A command that printed a failure line still returns normally, so the exit status comes from
  // FailureLinePrinted rather than from cli::Execute.
  return base::FailureLinePrinted() ? 1 : 0;
}

}  // namespace velmora::cmd
