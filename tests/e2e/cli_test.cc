// The command shell as a user meets it: help, version, framework errors,
// the user configuration file and the home directory.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "cmd/settings.h"
#include "tests/support/run_binary.h"

namespace velmora::testing {
namespace {

namespace fs = std::filesystem;

// Reads an expected text from tests/golden under the source tree; an absent or empty file fails
// the calling test, so an expectation cannot pass against nothing.
std::string Golden(const std::string& name) {
  std::string text = ReadText(fs::path(VELMORA_SOURCE_DIR) / "tests" / "golden" / name);
  EXPECT_FALSE(text.empty()) << "missing golden file " << name;
  return text;
}

// What the framework prints for a flag error: the report, the usage block
// and a blank line, then the error exit's line.
std::string FlagError(const std::string& message, const std::string& usage) {
  // The message appears twice: once as the framework's report before the usage, then again as the
  // error exit's line. For FlagError("unknown flag: --nope", root_usage) the text is that error
  // line, the root usage, a blank line, then the same error line.
  return "Error: " + message + "\n" + usage + "\n" + "Error: " + message + "\n";
}

std::string UnknownCommand(const std::string& message) {
  // For an unknown command a hint to run velmora --help stands where the usage block would be; any
  // suggestions must already be inside `message`.
  return "Error: " + message + "\nRun 'velmora --help' for usage.\n" + "Error: " + message + "\n";
}

// The help of a command with a handler and no sub-commands; `path` is the
// command path after "velmora".
std::string SubcommandHelp(const std::string& long_text, const std::string& path) {
  // The flag line names only the path's last word: "dnslink cloudflare" gives "help for
  // cloudflare". For a one-word path rfind returns npos and npos + 1 wraps to 0, so the whole path
  // is used.
  return long_text + "\n\nUsage:\n  velmora " + path + " [flags]\n\nFlags:\n  -h, --help   help for " +
         path.substr(path.rfind(' ') + 1) + "\n";
}

// One invocation with the exact standard output, standard error and exit status it must produce.
struct Row {
  std::vector<std::string> args;
  std::string out;
  std::string err;
  int status;
};

TEST(CommandLine, PrintsExactlyWhatTheUserSees) {
  // Long help and usage texts come from golden files; shorter ones are built inline from the
  // helpers above.
  const std::string root_help = Golden("root_help.txt");
  const std::string root_usage = Golden("root_usage.txt");
  const std::string deploy_usage = Golden("deploy_usage.txt");
  const std::string console = cmd::settings::kConsoleUrl;
  const std::string cloudflare_help =
      SubcommandHelp("Saves Cloudflare configuration for use in DNSLink deployments", "dnslink cloudflare");
  // Every name begins with the empty word, so every command is suggested.
  const std::string every_command =
      "\n\nDid you mean this?\n\tdeploy\n\tdnslink\n\tinit\n\tlogin\n\tlogout\n\tpin\n\twhoami\n\thelp\n";
  // ParseBool rejects "maybe", and the framework wraps that error with both of the flag's names.
  const std::string bad_toggle =
      R"(invalid argument "maybe" for "-t, --toggle" flag: strconv.ParseBool: parsing "maybe": invalid syntax)";
  // -t is the root's toggle flag: alone or combined with -h or -v it changes nothing of what is
  // printed, but under a sub-command it is unknown whichever side of that sub-command it stands.
  // "help nope" exits 0 even though its report goes to standard error.
  const Row rows[] = {
      {{}, root_help, "", 0},
      {{"-h"}, root_help, "", 0},
      {{"--help"}, root_help, "", 0},
      {{"-v"}, "velmora version beta-0.2.0\n", "", 0},
      {{"--version"}, "velmora version beta-0.2.0\n", "", 0},
      {{"-t"}, root_help, "", 0},
      {{"--toggle=false"}, root_help, "", 0},
      {{"-t=false"}, root_help, "", 0},
      {{"-th"}, root_help, "", 0},
      {{"-tv"}, "velmora version beta-0.2.0\n", "", 0},
      // A flag before a sub-command is the sub-command's: the walk passes over it.
      {{"-h", "deploy"}, Golden("deploy_help.txt"), "", 0},
      {{"--help", "deploy"}, Golden("deploy_help.txt"), "", 0},
      {{"-h", "dnslink", "cloudflare"}, cloudflare_help, "", 0},
      {{"-v", "deploy"}, "", FlagError("unknown shorthand flag: 'v' in -v", deploy_usage), 1},
      {{"-h", "nope"}, "", UnknownCommand("unknown command \"nope\" for \"velmora\""), 1},
      {{"help"}, Golden("root_help_from_help_command.txt"), "", 0},
      {{"help", "deploy"}, Golden("deploy_help.txt"), "", 0},
      {{"help", "dnslink", "cloudflare"}, cloudflare_help, "", 0},
      {{"help", "--help"},
       SubcommandHelp("Help provides help for any command in the application.\n"
                      "Simply type velmora help [path to command] for full details.",
                      "help"),
       "", 0},
      {{"help", "nope"}, "", "Unknown help topic [`nope`]\n" + Golden("root_usage_toggle_only.txt"), 0},
      {{"help", "nope", "x"}, "", "Unknown help topic [`nope` `x`]\n" + Golden("root_usage_toggle_only.txt"), 0},
      {{"deploy", "--help"}, Golden("deploy_help.txt"), "", 0},
      {{"pin", "--help"}, Golden("pin_help.txt"), "", 0},
      {{"help", "pin"}, Golden("pin_help.txt"), "", 0},
      // Two results for one standard output: refused before anything is done.
      {{"pin", "--json", "--cid-only", "a.txt"}, "", "Error: --cid-only and --json cannot be used together\n", 1},
      {{"deploy", "-h", "extra"}, Golden("deploy_help.txt"), "", 0},
      {{"deploy", "--version"}, "", FlagError("unknown flag: --version", deploy_usage), 1},
      {{"deploy", "-t"}, "", FlagError("unknown shorthand flag: 't' in -t", deploy_usage), 1},
      {{"-t", "deploy"}, "", FlagError("unknown shorthand flag: 't' in -t", deploy_usage), 1},
      {{"dnslink"}, Golden("dnslink_help.txt"), "", 0},
      {{"dnslink", "foo"}, Golden("dnslink_help.txt"), "", 0},
      {{"dnslink", "cloudflare", "--help"}, cloudflare_help, "", 0},
      {{"login", "-h"},
       SubcommandHelp("Login to the Velmora CLI using an access token generated from " + console +
                          "/tokens.\n\nSign up at " + console + "/signup/\tif you don't already have an account.",
                      "login"),
       "", 0},
      {{"init", "-h"},
       SubcommandHelp("Will initialize a project. You can create new projects at " + console + "/projects", "init"),
       "", 0},
      {{"deplo"}, "", UnknownCommand("unknown command \"deplo\" for \"velmora\"\n\nDid you mean this?\n\tdeploy\n"), 1},
      {{"lo"}, "",
       UnknownCommand("unknown command \"lo\" for \"velmora\"\n\nDid you mean this?\n\tlogin\n\tlogout\n"), 1},
      {{"HELPS"}, "", UnknownCommand("unknown command \"HELPS\" for \"velmora\"\n\nDid you mean this?\n\thelp\n"), 1},
      {{"xyz"}, "", UnknownCommand("unknown command \"xyz\" for \"velmora\""), 1},
      {{"xyz", "--help"}, "", UnknownCommand("unknown command \"xyz\" for \"velmora\""), 1},
      // The empty word and "-" are words like any other: they name no command.
      {{""}, "", UnknownCommand("unknown command \"\" for \"velmora\"" + every_command), 1},
      {{"", "deploy"}, "", UnknownCommand("unknown command \"\" for \"velmora\"" + every_command), 1},
      {{"-", "deploy"}, "", UnknownCommand("unknown command \"-\" for \"velmora\""), 1},
      {{"dnslink", ""}, Golden("dnslink_help.txt"), "", 0},
      {{"--nope"}, "", FlagError("unknown flag: --nope", root_usage), 1},
      {{"-x"}, "", FlagError("unknown shorthand flag: 'x' in -x", root_usage), 1},
      {{"--toggle=maybe"}, "", FlagError(bad_toggle, root_usage), 1},
  };
  for (const Row& row : rows) {
    // Each row gets a fresh home that is also its working directory, so nothing one row leaves
    // behind can change the next.
    TempDir home;
    RunResult r = RunVelmora({.args = row.args, .input = "", .cwd = home.str(), .env = UserEnv(home.str())});
    // The args are printed with every failed expectation so the failing row can be found.
    std::string shown = ::testing::PrintToString(row.args);
    EXPECT_EQ(r.out, row.out) << shown;
    EXPECT_EQ(r.err, row.err) << shown;
    EXPECT_EQ(r.status, row.status) << shown;
  }
}

TEST(CommandLine, HandlerIgnoresExtraWords) {
  TempDir home;
  RunResult r = RunVelmora(
      {.args = {"whoami", "extra", "words"}, .input = "", .cwd = home.str(), .env = UserEnv(home.str())});
  // whoami runs with the two extra words present and neither fails nor complains about them.
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
}

TEST(CommandLine, CompletionRequest) {
  TempDir home;
  RunResult r = RunVelmora({.args = {"__completeNoDesc", "dnslink", ""}, .input = "", .cwd = home.str(),
                            .env = UserEnv(home.str())});
  // __completeNoDesc and __complete list candidates one per line, with a tab and description for
  // __complete, and end with a line holding ':' and a number.
  EXPECT_EQ(r.out, "cloudflare\n:4\n");
  EXPECT_EQ(r.status, 0);
  r = RunVelmora({.args = {"__complete", "lo"}, .input = "", .cwd = home.str(), .env = UserEnv(home.str())});
  EXPECT_EQ(r.out, "login\tLog the CLI in to Velmora\nlogout\tLog the CLI out of Velmora\n:4\n");
  EXPECT_EQ(r.status, 0);
  // A command's flags, as the shells' completions offer them.
  r = RunVelmora({.args = {"__complete", "pin", "--"}, .input = "", .cwd = home.str(), .env = UserEnv(home.str())});
  EXPECT_EQ(r.out,
            "--cid-only\tprint only the root CID on standard output\n"
            "--dry-run\tlist what would be published and its root CID; upload nothing\n"
            "--help\thelp for pin\n"
            "--json\tprint the outcome as one JSON object on standard output\n:0\n");
}

// ---- the user configuration file ----

const char* const kConfigNames[] = {
    ".velmora-cli.json",  ".velmora-cli.toml",   ".velmora-cli.yaml", ".velmora-cli.yml",
    ".velmora-cli.properties", ".velmora-cli.props", ".velmora-cli.prop", ".velmora-cli.hcl",
    ".velmora-cli.tfvars", ".velmora-cli.dotenv", ".velmora-cli.env",  ".velmora-cli.ini",
    ".velmora-cli",
};

// The line written to standard error when a config file is taken, naming it by TargetPath of the
// given path.
std::string Announcement(const fs::path& file) { return "Using config file: " + TargetPath(file) + "\n"; }

// Keeps the trailing newline so the result compares with Announcement; text without a newline
// comes back whole.
std::string FirstLine(const std::string& text) {
  std::size_t end = text.find('\n');
  return end == std::string::npos ? text : text.substr(0, end + 1);
}

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  // Each search starts one past the last hit, so overlapping occurrences are counted too.
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Runs `logout` (a command with a handler) in `home`.
RunResult RunHandler(const TempDir& home) {
  // logout is used because the config file is read only before a handler runs, and logout runs
  // without any credentials being present.
  return RunVelmora({.args = {"logout"}, .input = "", .cwd = home.str(), .env = UserEnv(home.str())});
}

TEST(UserConfig, EachExtensionBeatsTheOnesAfterIt) {
  // For each start position every name from there to the end is written, so the first one written
  // must win: with first = 2, .yaml, .yml and all later names exist and only .yaml is announced.
  for (std::size_t first = 0; first < std::size(kConfigNames); ++first) {
    TempDir home;
    for (std::size_t i = first; i < std::size(kConfigNames); ++i) WriteText(home.path() / kConfigNames[i], "{}");
    RunResult r = RunHandler(home);
    EXPECT_EQ(FirstLine(r.err), Announcement(home.path() / kConfigNames[first])) << kConfigNames[first];
    // Exactly one announcement: only one file is taken even when several are present.
    EXPECT_EQ(Count(r.err, "Using config file:"), 1u) << kConfigNames[first];
  }
}

// Only the first name present is read, and only a single JSON object counts; YAML, arrays,
// strings, null, an empty file, trailing text, a byte-order mark or an out-of-range number mean no
// announcement, and later names are then not tried. Directories are passed over.
TEST(UserConfig, TheFirstNamePresentIsParsedAsJson) {
  struct Case {
    const char* what;
    std::map<std::string, std::string> files;  // name -> contents; "<dir>" makes a directory
    std::string taken;                          // "" when nothing is announced
  } cases[] = {
      {"nothing there", {}, ""},
      {"JSON under .yaml", {{".velmora-cli.yaml", "{\"a\": [1, {\"b\": null}]}\n"}}, ".velmora-cli.yaml"},
      {"YAML under .yaml, JSON under a later name",
       {{".velmora-cli.yaml", "a: 1\n"}, {".velmora-cli.yml", "{}"}}, ""},
      {"a directory is passed over", {{".velmora-cli.json", "<dir>"}, {".velmora-cli", "{}"}}, ".velmora-cli"},
      {"a JSON array", {{".velmora-cli.toml", "[1]"}}, ""},
      {"a JSON string", {{".velmora-cli.toml", "\"x\""}}, ""},
      {"null", {{".velmora-cli.ini", " null\n"}}, ""},
      {"an empty file", {{".velmora-cli.json", ""}}, ""},
      {"text after the object", {{".velmora-cli.json", "{} {}"}}, ""},
      {"a byte-order mark", {{".velmora-cli.json", "\xef\xbb\xbf{}"}}, ""},
      {"a number out of range", {{".velmora-cli.json", "{\"a\": 1e400}"}}, ""},
  };
  for (const Case& c : cases) {
    TempDir home;
    for (const auto& [name, text] : c.files) {
      // The "<dir>" marker makes a directory of that name instead of a file.
      if (text == "<dir>") {
        fs::create_directory(home.path() / name);
      } else {
        WriteText(home.path() / name, text);
      }
    }
    RunResult r = RunHandler(home);
    // An empty `taken` means no announcement anywhere in standard error, not just on the first
    // line.
    if (c.taken.empty()) {
      EXPECT_EQ(Count(r.err, "Using config file:"), 0u) << c.what;
    } else {
      EXPECT_EQ(FirstLine(r.err), Announcement(home.path() / c.taken)) << c.what;
    }
  }
}

TEST(UserConfig, LinksAreFollowedAndUnreadableNamesPassedOver) {
  TempDir home;
  TempDir elsewhere;
  WriteText(elsewhere.path() / "real.json", "{}");
  // A link to itself cannot be resolved and a dangling link has no target; both names are passed
  // over for the next one.
  fs::create_symlink(home.path() / ".velmora-cli.json", home.path() / ".velmora-cli.json");  // a loop
  fs::create_symlink(elsewhere.path() / "missing", home.path() / ".velmora-cli.toml");        // dangling
  fs::create_symlink(elsewhere.path() / "real.json", home.path() / ".velmora-cli.yaml");
  RunResult r = RunHandler(home);
  // The announcement names the link's own path in the home, not the file it points to.
  EXPECT_EQ(FirstLine(r.err), Announcement(home.path() / ".velmora-cli.yaml"));
}

TEST(UserConfig, AnnouncedOnceBeforeAHandlerAndNeverForHelpVersionOrErrors) {
  TempDir home;
  WriteText(home.path() / ".velmora-cli.json", "{}");
  const std::string line = Announcement(home.path() / ".velmora-cli.json");
  RunResult r = RunHandler(home);
  EXPECT_EQ(FirstLine(r.err), line);
  EXPECT_EQ(Count(r.err, "Using config file:"), 1u);

  // Help, version, dnslink without a sub-command and flag or command errors must never read the
  // config file.
  const std::vector<std::vector<std::string>> quiet = {
      {}, {"--help"}, {"-h"}, {"-t"}, {"-v"}, {"dnslink"}, {"dnslink", "foo"}, {"deploy", "--help"},
      {"deploy", "-t"}, {"--nope"}, {"xyz"},
  };
  for (const auto& args : quiet) {
    RunResult q = RunVelmora({.args = args, .input = "", .cwd = home.str(), .env = UserEnv(home.str())});
    EXPECT_EQ(Count(q.err, "Using config file:"), 0u) << ::testing::PrintToString(args);
  }

  // The help command is a command with a handler like any other.
  RunResult help = RunVelmora({.args = {"help", "nope"}, .input = "", .cwd = home.str(), .env = UserEnv(home.str())});
  // The announcement comes first, then the help command's own complaint and usage on standard
  // error.
  EXPECT_EQ(help.err, line + "Unknown help topic [`nope`]\n" + Golden("root_usage_toggle_only.txt"));
}

// ---- the home directory ----

TEST(HomeDirectory, LookupOrder) {
  TempDir a;
  TempDir b;
  TempDir c;
  WriteText(a.path() / ".velmora-cli.json", "{}");
  WriteText(b.path() / ".velmora-cli.json", "{}");
  // c's config file lies under sub, so it can be found only where HOMEDRIVE and HOMEPATH are
  // joined.
  WriteText(c.path() / "sub" / ".velmora-cli.json", "{}");
  struct Case {
    const char* what;
    std::map<std::string, std::string> env;
    fs::path home;
  } cases[] = {
      {"HOME wins", {{"HOME", a.str()}, {"USERPROFILE", b.str()}, {"HOMEDRIVE", c.str()}, {"HOMEPATH", "/sub"}},
       a.path()},
      {"USERPROFILE", {{"USERPROFILE", b.str()}, {"HOMEDRIVE", c.str()}, {"HOMEPATH", "/sub"}}, b.path()},
      {"an empty HOME does not count", {{"HOME", ""}, {"USERPROFILE", b.str()}}, b.path()},
      {"HOMEDRIVE and HOMEPATH joined", {{"HOMEDRIVE", c.str()}, {"HOMEPATH", "/sub"}}, c.path() / "sub"},
  };
  for (const Case& cs : cases) {
    std::map<std::string, std::string> env = cs.env;
    // Only the listed variables and LANG are set, so nothing from the test's own environment
    // decides the home.
    env["LANG"] = "C.UTF-8";
    // The working directory is a, which holds a config file, so the cases that expect b or c/sub
    // also show the working directory is not searched.
    RunResult r = RunVelmora({.args = {"logout"}, .input = "", .cwd = a.str(), .env = env});
    EXPECT_EQ(FirstLine(r.err), Announcement(cs.home / ".velmora-cli.json")) << cs.what;
  }
}

TEST(HomeDirectory, NoneFoundTakesTheErrorExit) {
  TempDir cwd;
  // No usable home: nothing set, HOMEDRIVE alone, HOMEPATH alone, or every variable empty except
  // HOMEDRIVE; a drive or path alone is not enough.
  const std::vector<std::map<std::string, std::string>> envs = {
      {},
      {{"HOMEDRIVE", cwd.str()}},
      {{"HOMEPATH", "/sub"}},
      {{"HOME", ""}, {"USERPROFILE", ""}, {"HOMEDRIVE", cwd.str()}, {"HOMEPATH", ""}},
  };
  for (const auto& env : envs) {
    RunResult r = RunVelmora({.args = {"whoami"}, .input = "", .cwd = cwd.str(), .env = env});
    EXPECT_EQ(r.out, "");
    // The message names only the three Windows variables, even when HOME is unset as well.
    EXPECT_EQ(r.err, "Error: HOMEDRIVE, HOMEPATH, or USERPROFILE are blank\n");
    EXPECT_EQ(r.status, 1);
  }
  // Help and version never look for the home directory.
  for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"-h"}, {"-v"}, {"pin", "--help"}}) {
    // The environment is empty, so these run with no home variable at all.
    RunResult r = RunVelmora({.args = args, .input = "", .cwd = cwd.str(), .env = {}});
    EXPECT_EQ(r.status, 0) << ::testing::PrintToString(args);
    EXPECT_EQ(r.err, "") << ::testing::PrintToString(args);
  }
}

}  // namespace
}  // namespace velmora::testing
