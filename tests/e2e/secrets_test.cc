// No access token, Cloudflare API token or API key shows anywhere but in the
// two files meant to hold them: a whole user session (login, whoami, init,
// both DNSLink modes, deploy, pin, logout) runs with distinctive secrets
// through its successes and its failures (refused tokens, 500s, cut
// connections, unreachable hosts, Cloudflare errors), and after every run
// the standard streams and every file under the home and the working
// directory are searched for them. The credentials file and the DNSLink
// file must have permission bits 0600, and neither peer may receive the
// other's secrets.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/support/fake_cloudflare.h"
#include "tests/support/fake_service.h"
#include "tests/support/run_binary.h"

namespace velmora::testing {
namespace {

namespace fs = std::filesystem;

const std::string kTyped = "vm_SECRETTYPEDd41d8cd98f00";    // what the user types
const std::string kIssued = "vm_SECRETISSUED0cc175b9c0f1";  // what the service stores as accessToken
const std::string kRefused = "vm_SECRETREFUSED92eb5ffee6";  // a token the service does not know
const std::string kCfToken = "cf-SECRET-token-4a8a08f09d37";
const std::string kCfKey = "cf-SECRET-key-8277e0910d75";
const std::string kCfEmail = "ops@example.com";

const std::vector<std::string> kServiceSecrets = {kTyped, kIssued, kRefused};

// A busy service asks for the next attempt at once: the retries go by
// without their usual waits.
const std::vector<std::pair<std::string, std::string>> kNoWait = {{"Retry-After", "0"}};
const std::vector<std::string> kCloudflareSecrets = {kCfToken, kCfKey};

class SecretsTest : public ::testing::Test {
 protected:
  SecretsTest() {
    service_.AddUser({.token = kTyped, .uid = "u1", .email = "ann@example.com", .display_name = "Ann",
                      .access_token = kIssued});
    service_.AddSite(kIssued, {.id = "s1", .site = "blog", .cid = ""});
    cloudflare_.AllowToken(kCfToken);
    cloudflare_.AllowKey(kCfKey, kCfEmail);
    cloudflare_.AddZone("example.com");
    WriteText(work_.path() / "public" / "index.html", "<h1>blog</h1>\n");
    WriteText(work_.path() / "notes.txt", "pinned on its own\n");
  }

  std::map<std::string, std::string> Env() const {
    std::map<std::string, std::string> env = ServiceEnv(home_.str(), service_);
    env["VELMORA_CLOUDFLARE_API_URL"] = cloudflare_.url();
    return env;
  }

  // The number the fake gives the next upload.
  int NextUpload() const { return static_cast<int>(service_.Requests("/upload").size()) + 1; }

  fs::path CredsPath() const { return home_.path() / ".velmora" / "creds.json"; }
  fs::path DNSLinkPath() const { return home_.path() / ".velmora" / "dnslink" / "s1.json"; }

  // Runs one step and searches what it printed and every file it may have
  // written.
  RunResult Step(const std::string& name, const std::vector<std::string>& args, const std::string& input = "",
                 const std::map<std::string, std::string>& env_changes = {}) {
    SCOPED_TRACE(name);
    std::map<std::string, std::string> env = Env();
    for (const auto& [key, value] : env_changes) env[key] = value;
    RunResult r = RunVelmora({.args = args, .input = input, .cwd = work_.str(), .env = env});
    for (const std::string& secret : AllSecrets()) {
      EXPECT_EQ(r.out.find(secret), std::string::npos) << secret << " on standard output:\n" << r.out;
      EXPECT_EQ(r.err.find(secret), std::string::npos) << secret << " on standard error:\n" << r.err;
    }
    ScanFiles();
    return r;
  }

  static std::vector<std::string> AllSecrets() {
    std::vector<std::string> all = kServiceSecrets;
    all.insert(all.end(), kCloudflareSecrets.begin(), kCloudflareSecrets.end());
    return all;
  }

  // Every file under the home and the working directory but the two that
  // hold secrets; those two must be 0600.
  void ScanFiles() {
    for (const fs::path& root : {home_.path(), work_.path()}) {
      for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file()) continue;
        if (entry.path() == CredsPath() || entry.path() == DNSLinkPath()) {
          if (WritesModeBits()) { EXPECT_EQ(ModeBits(entry.path()), 0600u) << entry.path(); }
          continue;
        }
        const std::string text = ReadText(entry.path());
        for (const std::string& secret : AllSecrets()) {
          EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in " << entry.path();
        }
      }
    }
  }

  FakeService service_;
  FakeCloudflare cloudflare_;
  TempDir home_;
  TempDir work_;
};

TEST_F(SecretsTest, AWholeSessionShowsNoSecret) {
  const std::map<std::string, std::string> api_down = {{"VELMORA_API_URL", "http://127.0.0.1:1"}};
  const std::map<std::string, std::string> upload_down = {{"VELMORA_UPLOAD_URL", "http://127.0.0.1:1"}};
  const std::map<std::string, std::string> cloudflare_down = {{"VELMORA_CLOUDFLARE_API_URL", "http://127.0.0.1:1"}};

  // Logging in: refused, failing, cut short, unreachable, then accepted.
  EXPECT_EQ(Step("refused token", {"login"}, kRefused + "\n").status, 1);
  service_.SetFault("/token/verify", {.status = 500, .body = R"({"error":"boom"})", .headers = kNoWait});
  EXPECT_EQ(Step("token check answered 500", {"login"}, kTyped + "\n").status, 1);
  service_.SetFault("/token/verify", {.close_connection = true});
  EXPECT_EQ(Step("token check cut short", {"login"}, kTyped + "\n").status, 1);
  service_.ClearFaults();
  EXPECT_EQ(Step("service unreachable", {"login"}, kTyped + "\n", api_down).status, 1);
  EXPECT_FALSE(fs::exists(CredsPath()));
  RunResult login = Step("login", {"login"}, kTyped + "\n");
  ASSERT_EQ(login.status, 0);
  ASSERT_TRUE(fs::exists(CredsPath()));
  EXPECT_EQ(Step("whoami", {"whoami"}).out, "🐵 Ann <ann@example.com> is currently logged in\n");

  // The project: a failing site list, then the site chosen.
  service_.SetFault("/site/get", {.status = 500, .body = "{}", .headers = kNoWait});
  Step("site list answered 500", {"init"});
  service_.ClearFaults();
  Step("site list unreachable", {"init"}, "", api_down);
  ASSERT_EQ(Step("init", {"init"}, "1\n\nn\n").status, 0);

  // DNSLink in token mode, then deploys through Cloudflare's failures.
  Step("dnslink token mode", {"dnslink", "cloudflare"}, "blog.example.com\n1\n" + kCfToken + "\n");
  ASSERT_TRUE(fs::exists(DNSLinkPath()));
  EXPECT_NE(Step("deploy, token mode", {"deploy"}).out.find("🌎🔗 DNSLink updated!"), std::string::npos);
  cloudflare_.FailNextWithError(2, 403, 9109, "Invalid access token");  // both zone lookups
  EXPECT_NE(Step("deploy, Cloudflare refuses", {"deploy"}).out.find("❌🔗 Failed to update DNSLink"), std::string::npos);
  cloudflare_.FailNext(2, 400, "not json");
  EXPECT_NE(Step("deploy, Cloudflare answers no JSON", {"deploy"}).out.find("❌🔗 Failed to update DNSLink"),
            std::string::npos);
  EXPECT_NE(Step("deploy, Cloudflare unreachable", {"deploy"}, "", cloudflare_down).out.find("❌🔗 Failed"),
            std::string::npos);

  // DNSLink in key mode, then deploys through the service's failures.
  Step("dnslink key mode", {"dnslink", "cloudflare"}, "blog.example.com\n2\n" + kCfKey + "\n" + kCfEmail + "\n");
  EXPECT_NE(Step("deploy, key mode", {"deploy"}).out.find("🌎🔗 DNSLink updated!"), std::string::npos);
  service_.SetFault("/site/verify", {.close_connection = true});
  Step("deploy, ownership cut short", {"deploy"});
  service_.ClearFaults();
  service_.SetUploadFault(NextUpload(), {.status = 503, .body = "{}"});
  Step("deploy, upload answered 503 and sent again", {"deploy"});
  service_.ClearFaults();
  service_.SetFault("/site/set", {.status = 500, .body = "{}", .headers = kNoWait});
  Step("deploy, site update answered 500", {"deploy"});
  service_.ClearFaults();
  Step("deploy, upload address unreachable", {"deploy"}, "", upload_down);

  // Pins.
  EXPECT_NE(Step("pin", {"pin", "notes.txt"}).out.find("🚚 Uploaded to Velmora!"), std::string::npos);
  service_.SetFault("/init", {.status = 500, .body = "{}", .headers = kNoWait});
  Step("pin, init answered 500", {"pin", "notes.txt"});
  service_.ClearFaults();
  service_.SetUploadFault(NextUpload(), {.close_connection = true});
  Step("pin, upload cut short and sent again", {"pin", "notes.txt"});
  service_.ClearFaults();
  Step("pin, upload address unreachable", {"pin", "notes.txt"}, "", upload_down);

  Step("logout", {"logout"});
  EXPECT_FALSE(fs::exists(CredsPath()));
  EXPECT_TRUE(fs::exists(DNSLinkPath()));

  // Each peer saw only its own secrets.
  for (const LoggedRequest& req : service_.Requests()) {
    for (const std::string& secret : kCloudflareSecrets) {
      EXPECT_EQ(req.body.find(secret), std::string::npos) << req.path;
      for (const auto& [name, value] : req.headers) EXPECT_EQ(value.find(secret), std::string::npos) << name;
    }
  }
  const std::vector<CloudflareRequest> cf = cloudflare_.Requests();
  EXPECT_FALSE(cf.empty());
  for (const CloudflareRequest& req : cf) {
    for (const std::string& secret : kServiceSecrets) {
      EXPECT_EQ(req.body.find(secret), std::string::npos) << req.path;
      EXPECT_EQ(req.query.find(secret), std::string::npos) << req.path;
      for (const auto& [name, value] : req.headers) EXPECT_EQ(value.find(secret), std::string::npos) << name;
    }
  }
}

}  // namespace
}  // namespace velmora::testing
