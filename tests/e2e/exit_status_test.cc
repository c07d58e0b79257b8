// The exit status of every command's every outcome: 1 exactly when the
// command printed a failure line (one that starts with "❌", "❌🔗"
// included), also when the command went on after it; 0 for success and for
// reports of state (nobody logged in, already logged out). Standard output
// is the same as without the status: each case checks it whole.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "cmd/settings.h"
#include "tests/e2e/login_lines.h"
#include "tests/e2e/pin_helpers.h"
#include "tests/e2e/sites_fixture.h"
#include "tests/support/fake_cloudflare.h"

namespace velmora::testing {
namespace {

namespace fs = std::filesystem;

// Held as std::string so the literals below can be joined to it with +; kLive, built from it, is
// also the last line of the failing DNSLink cases, which still expect status 1.
const std::string kDomain = cmd::settings::kSiteDomain;
const std::string kLive = "🌎 Site now live at https://blog." + kDomain + "\n";
const std::string kDeploying = "🌎 Deploying blog (s1)...\n";
// "{cid}" is left in so that Filled can put in the root CID read back from the actual output.
const std::string kPinned = "🚚 Packing data...\n🚚 Root CID generated {cid}\n🚚 Uploading data...\n";
const std::string kUpdating = "🌎🔗 Updating DNSLink for blog.example.com...\n";
// Pin and dnslink print this line when nobody is logged in, while init and deploy print kNoOne;
// both carry ❌ and so expect 1, unlike the "🙈" line of whoami, which expects 0.
const std::string kNotLoggedIn = "❌ You are not logged in. Please login to continue\n";
const std::string kNoOne = "❌ No one is currently logged in\n";
const std::string kCfToken = "cf-token-123";
// Token of the extra user added in the constructor, who owns no site; "init, no sites" logs in
// with it.
const std::string kNoSitesToken = "vm_nosites00000000000000";

// Both login cases share the prompt and the "Checking token" line, so they differ only in the last
// line passed in, which carries the ❌ for the refused token.
std::string LoginLines(const std::string& last) {
  return LoginPrompt() + "🔐 Checking token...\n" + last;
}

// Ends without a newline because the prompt waits for input, which is not echoed, so whatever is
// printed next follows on the same line. Only "[1]" is listed because the constructor gives kToken
// the single site s1.
const std::string kSitePrompts = "🌎 Getting your sites...\n🌎 Choose a site to initialize in this directory\n\t[1] blog." +
                                 kDomain + "\n🌎 Enter a number: ";
const std::string kDomainPrompt = "🔗 Please enter the domain you would like to configure for DNSLink: ";
const std::string kOptions =
    "🔗 Please choose an option for Cloudflare (details only stored locally)\n\t[1] Use API Token only (more "
    "secure)\n\t[2] Use API Key and Email\n🔗 Enter a number: ";

// Content of the per-site DNSLink file: "cloudflare" with kCfToken reaches the zone, "route53"
// gives "Unknown provider", and the token "wrong" is refused by the fake.
std::string DNSLinkJson(const std::string& provider, const std::string& token) {
  return R"({"Domain":"blog.example.com","Provider":")" + provider + R"(","cloudflare":{"token":")" + token +
         R"(","email":"","key":""}})";
}

// `text` with "{cid}" replaced by `cid` and "{missing}" by `missing`.
std::string Filled(std::string text, const std::string& cid, const std::string& missing) {
  // Worked example: "🚚 Root CID generated {cid}\n" with cid "bafyabc" becomes "🚚 Root CID
  // generated bafyabc\n"; a text with neither mark comes back unchanged.
  for (const auto& [mark, value] : {std::pair<std::string, std::string>{"{cid}", cid}, {"{missing}", missing}}) {
    // The search starts again from the front after each replacement and stops once the mark no
    // longer occurs.
    for (std::size_t at; (at = text.find(mark)) != std::string::npos;) text.replace(at, mark.size(), value);
  }
  return text;
}

// All cases of the test run on one instance of this fixture, so anything set up here holds for
// every case, and Reset has to undo what a single case leaves behind.
class ExitStatusTest : public SitesTest {
 protected:
  ExitStatusTest() {
    service_.AddUser({.token = kNoSitesToken, .uid = "u9", .email = "nobody@example.com", .display_name = "No",
                      .access_token = ""});
    service_.AddSite(kToken, {.id = "s1", .site = "blog", .cid = "bafyold"});
    // Passed to the binary through its environment, so the DNSLink step of deploy talks to
    // cloudflare_ and not to a real service.
    env_["VELMORA_CLOUDFLARE_API_URL"] = cloudflare_.url();
    // Only this token and the zone "example.com" are known to the fake, so "blog.example.com"
    // resolves with kCfToken and cannot be found with any other token.
    cloudflare_.AllowToken(kCfToken);
    cloudflare_.AddZone("example.com");
  }

  // Run before every case: faults from the previous case are cleared, the .velmora directory in
  // the home directory (which holds the DNSLink files) is removed, and the working directory is
  // emptied and refilled with public/index.html and a.txt.
  void Reset() {
    service_.ClearFaults();
    fs::remove_all(home_.path() / ".velmora");
    for (const fs::directory_entry& e : fs::directory_iterator(work_.path())) fs::remove_all(e.path());
    WriteText(work_.path() / "public" / "index.html", "<h1>blog</h1>\n");
    WriteText(work_.path() / "a.txt", "a");
  }
  // Names site s1 and the "public" directory, which is where deploy's "Deploying blog (s1)" line
  // and the pinned directory come from.
  void Project() { WriteText(ProjectFile(), R"({"id":"s1","site":"blog","public":"public"})"); }
  void DNSLink(const std::string& provider, const std::string& token) {
    // The file name s1.json matches the id written by Project, so deploy picks up this file for
    // the site.
    WriteText(home_.path() / ".velmora" / "dnslink" / "s1.json", DNSLinkJson(provider, token));
  }

  FakeCloudflare cloudflare_;
};

TEST_F(ExitStatusTest, OneWhenAFailureLineWasPrintedElseZero) {
  struct Case {
    std::string name;
    std::function<void()> setup;
    std::vector<std::string> args;
    std::string input;
    std::string out;  // "{cid}": the root CID printed; "{missing}": the path of "missing" as the binary names it
    int status;
  };
  // The shared setups; deployable uses the comma operator to log in first and then write the
  // project file.
  auto logged_in = [this] { LogIn(); };
  auto deployable = [this] { LogIn(), Project(); };
  // The statuses below follow the rule in the file's header: "deploy, unknown DNS provider" still
  // prints the live line after "❌🔗" and expects 1, while "init, no sites" and "logout, nobody
  // logged in" print no ❌ and expect 0.
  const std::vector<Case> cases = {
      // login
      {"login", [] {}, {"login"}, std::string(kToken) + "\n",
       LoginLines("🔓 ann@example.com is logged in successfully!\n"), 0},
      {"login refused", [] {}, {"login"}, "vm_wrong\n", LoginLines("❌ Token is invalid. Please try again.\n"), 1},
      // logout, whoami: reports of state are no failures
      {"logout", logged_in, {"logout"}, "", "🔒 You have successfully been logged out of Velmora CLI.\n", 0},
      {"logout, nobody logged in", [] {}, {"logout"}, "", "🔒 You are already logged out.\n", 0},
      {"whoami", logged_in, {"whoami"}, "", "🐵 Ann <ann@example.com> is currently logged in\n", 0},
      {"whoami, nobody logged in", [] {}, {"whoami"}, "", "🙈 No one is currently logged in\n", 0},
      // init
      {"init", logged_in, {"init"}, "1\n\n\n",
       kSitePrompts + "🌎 What do you want to set as your public directory: (public) 🌎 Configure as a single page "
                      "app (e.g. React, Vue.js, etc.): (y/N) 🌎 Wrote config! Now run \"velmora deploy\" to put "
                      "your site live!\n",
       0},
      {"init, no sites", [this] { LogIn(kNoSitesToken); }, {"init"}, "",
       std::string("🌎 Getting your sites...\n🌎 You haven't created any sites! Go to ") + cmd::settings::kConsoleUrl +
           "/sites to create one!\n",
       0},
      {"init, nobody logged in", [] {}, {"init"}, "", kNoOne, 1},
      {"init, sites refused",
       [this] { LogIn(), service_.SetFault("/site/get", {.status = 500, .body = "[]", .headers = {{"Retry-After", "0"}}}); },
       {"init"}, "",
       "🌎 Getting your sites...\n500\n❌ An error occurred getting your sites\n❌ There was an error retrieving "
       "your sites\n",
       1},
      {"init, no such option", logged_in, {"init"}, "7\n", kSitePrompts + "❌ Invalid option\n", 1},
      // pin
      {"pin", logged_in, {"pin", "a.txt"}, "", kPinned + "🚚 Uploaded to Velmora!\n", 0},
      {"pin, nobody logged in", [] {}, {"pin", "a.txt"}, "", kNotLoggedIn, 1},
      {"pin, two paths", logged_in, {"pin", "a.txt", "b.txt"}, "",
       "❌ Can only pin a single file or directory (e.g. `velmora pin example.txt`)\n", 1},
      {"pin, missing path", logged_in, {"pin", "missing"}, "",
       "🚚 Packing data...\n❌ Cannot read file/directory {missing}\n", 1},
      // the upload goes on with an empty request id, which the fake accepts
      {"pin, init refused", [this] { LogIn(), service_.SetFault("/init", {.status = 403, .body = "{}"}); },
       {"pin", "a.txt"}, "",
       kPinned + "❌ Error: is the root CID already pinned? Or have you exceeded the maximum number of pins?\n" +
           "🚚 Uploaded to Velmora!\n",
       1},
      {"pin, part refused", [this] { LogIn(), service_.SetFault("/upload", {.status = 400, .body = "{}"}); },
       {"pin", "a.txt"}, "", kPinned + "❌ An error occurred uploading the data\n", 1},
      {"pin, commit refused",
       [this] { LogIn(), service_.SetFault("/commit", {.status = 500, .body = "{}", .headers = {{"Retry-After", "0"}}}); },
       {"pin", "a.txt"}, "", kPinned + "❌ Server rejected the upload\n", 1},
      // deploy
      {"deploy", deployable, {"deploy"}, "", kDeploying + kPinned + "🚚 Uploaded to Velmora!\n" + kLive, 0},
      {"deploy with DNSLink", [this] { LogIn(), Project(), DNSLink("cloudflare", kCfToken); }, {"deploy"}, "",
       kDeploying + kPinned + "🚚 Uploaded to Velmora!\n" + kUpdating + "🌎🔗 DNSLink updated!\n" + kLive, 0},
      {"deploy, nobody logged in", [this] { Project(); }, {"deploy"}, "", kNoOne, 1},
      {"deploy, no project file", logged_in, {"deploy"}, "", "❌ Could not read \"velmora.config.json\" file\n", 1},
      {"deploy, corrupt project file", [this] { LogIn(), WriteText(ProjectFile(), "{"); }, {"deploy"}, "",
       "❌ \"velmora.config.json\" file is corrupt. Please rerun \"velmora init\"\n", 1},
      {"deploy, site not owned", [this] { LogIn(), WriteText(ProjectFile(), R"({"id":"s9","site":"other"})"); },
       {"deploy"}, "", "🌎 Deploying other (s9)...\n❌ User does not own site \"other\" (s9)\n", 1},
      {"deploy, pin fails", [this] { LogIn(), Project(), service_.SetFault("/upload", {.status = 400}); },
       {"deploy"}, "",
       kDeploying + kPinned + "❌ An error occurred uploading the data\n❌ Error pinning \"public\"\n", 1},
      {"deploy, site update refused", [this] { LogIn(), Project(), service_.SetFault("/site/set", {.status = 403}); },
       {"deploy"}, "",
       kDeploying + kPinned + "🚚 Uploaded to Velmora!\n❌ Server rejected updating site with new CID\n", 1},
      {"deploy, unknown DNS provider", [this] { LogIn(), Project(), DNSLink("route53", kCfToken); }, {"deploy"}, "",
       kDeploying + kPinned + "🚚 Uploaded to Velmora!\n" + kUpdating + "❌🔗 Unknown provider\n" + kLive, 1},
      {"deploy, DNSLink refused", [this] { LogIn(), Project(), DNSLink("cloudflare", "wrong"); }, {"deploy"}, "",
       kDeploying + kPinned + "🚚 Uploaded to Velmora!\n" + kUpdating +
           "❌🔗 Failed to update DNSLink\n❌🔗 cannot find zone, are your credentials correct?\n" + kLive,
       1},
      // dnslink cloudflare
      {"dnslink cloudflare", [this] { LogIn(), Project(); }, {"dnslink", "cloudflare"}, "blog.example.com\n1\ntok\n",
       kDomainPrompt + kOptions + "🔗 Enter your API Token: 🔗 Credentials saved!\n", 0},
      {"dnslink, nobody logged in", [this] { Project(); }, {"dnslink", "cloudflare"}, "", kNotLoggedIn, 1},
      {"dnslink, no project file", logged_in, {"dnslink", "cloudflare"}, "",
       "❌ Could not read \"velmora.config.json\" file\n❌ Needs to be ran in a directory with "
       "\"velmora.config.json\"\n",
       1},
      {"dnslink, no dot in domain", deployable, {"dnslink", "cloudflare"}, "blog\n",
       kDomainPrompt + "❌ Invalid domain\n", 1},
      {"dnslink, address for domain", deployable, {"dnslink", "cloudflare"}, "https://blog.example.com\n",
       kDomainPrompt + "❌ Please enter domain only. (Don't include http:// or https://\n", 1},
      {"dnslink, no such option", deployable, {"dnslink", "cloudflare"}, "blog.example.com\n3\n",
       kDomainPrompt + kOptions + "❌ Invalid option\n", 1},
      // commands without a handler
      {"help", [] {}, {"help", "init"}, "",
       "Will initialize a project. You can create new projects at " + std::string(cmd::settings::kConsoleUrl) +
           "/projects\n\nUsage:\n  velmora init [flags]\n\nFlags:\n  -h, --help   help for init\n",
       0},
      {"version", [] {}, {"--version"}, "", "velmora version beta-0.2.0\n", 0},
  };
  // Computed once, because the working directory stays the same across cases; canonical resolves
  // any links in the temporary path, so the expected path matches the printed one.
  const std::string missing = TargetPath(fs::canonical(work_.path()) / "missing");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Reset runs before setup so that a case's own setup, such as a fault or a project file, is
    // not wiped out.
    Reset();
    c.setup();
    RunResult r = Velmora(c.args, c.input);
    // The root CID cannot be known in advance, so the expected text takes it from the actual
    // output; the whole of standard output still has to match.
    EXPECT_EQ(r.out, Filled(c.out, RootCid(r.out), missing));
    // Standard error holds only the lines that say why (and the retries).
    for (const std::string& line : Lines(r.err)) EXPECT_TRUE(line.starts_with("velmora: ")) << line;
    // Checked after the output so that a failing case reports both its output and its status under
    // the case name.
    EXPECT_EQ(r.status, c.status);
  }
}

}  // namespace
}  // namespace velmora::testing
