// velmora against velmora-service where only the real service will do (the
// suites of login, init, deploy and pin run on it as well as on the fake):
// what it keeps, login and init typed at a terminal, two deploys at once,
// and the service killed in the middle of an upload, then started again.
#include <gtest/gtest.h>

#include <signal.h>

#include <future>
#include <thread>
#include <utility>

#include "cmd/settings.h"
#include "tests/e2e/login_lines.h"
#include "tests/e2e/pin_helpers.h"
#include "tests/e2e/service_fixture.h"
#include "tests/e2e/sites_fixture.h"
#include "tests/support/pty_run.h"

namespace velmora::testing {
namespace {

const std::string kPinned = "🚚 Packing data...\n🚚 Root CID generated ";

std::string DeployLines(const std::string& site, const std::string& id, const std::string& cid) {
  return "🌎 Deploying " + site + " (" + id + ")...\n" + PinOutput(cid, kUploaded) + "🌎 Site now live at https://" +
         site + "." + cmd::settings::kSiteDomain + "\n";
}

class RealServiceFixture : public RealServiceTest {
 protected:
  explicit RealServiceFixture(StoreKind kind = StoreKind::kSqlite) : RealServiceTest(kind) {
    blog_ = Admin({"site", "add", "ann@example.com", "blog"});
    docs_ = Admin({"site", "add", "ann@example.com", "docs"});
  }

  // Deploys two projects at the same time: the working directory's to site
  // `a` and another directory's to site `b`, each with 25 MiB of bytes of
  // its own (three parts) beside its page.
  std::pair<RunResult, RunResult> DeployBoth(const std::string& a, const std::string& a_id, const std::string& b,
                                             const std::string& b_id) {
    TempDir other;
    Project(work_.path(), a_id, a, "<h1>first</h1>");
    Project(other.path(), b_id, b, "<h1>second</h1>");
    WriteNoise(work_.path() / "public" / "a.bin", 25 * kMiB, 1);
    WriteNoise(other.path() / "public" / "b.bin", 25 * kMiB, 2);
    auto first = std::async(std::launch::async, [&] { return Velmora({"deploy"}); });
    auto second = std::async(std::launch::async, [&] { return Velmora({"deploy"}, "", other.path()); });
    return {first.get(), second.get()};
  }

  // The root the service holds for a site, "" before any deploy.
  std::string SiteRoot(const std::string& id) { return Stored().SiteRoot(id); }

  // The names of Ann's committed pins of `root`.
  std::vector<std::string> PinNames(const std::string& root) {
    std::vector<std::string> names;
    for (const store::Pin& pin : Stored().Pins("ann@example.com")) {
      if (pin.root == root) names.push_back(pin.name);
    }
    return names;
  }

  std::string blog_, docs_;
};

class RealService : public OnBothStores<RealServiceFixture> {};
VELMORA_SERVICE_ON_BOTH_STORES(RealService);
// What the store takes no part in.
using RealServiceOnSqlite = RealServiceFixture;

// What the service keeps of a deploy and a pin: the project record, the
// site's root and pin as `site list` shows them, a pin of three parts, and
// no secret in its log.
TEST_P(RealService, DeployAndPinAsTheServiceKeepsThem) {
  LogIn();
  Project(work_.path(), blog_, "blog", "<h1>blog</h1>\n");
  RunResult deploy = Velmora({"deploy"});
  const std::string cid = RootCid(deploy.out);
  EXPECT_EQ(deploy.out, DeployLines("blog", blog_, cid));
  EXPECT_EQ(deploy.err, "");
  EXPECT_EQ(SiteRoot(blog_), cid);
  EXPECT_EQ(Stored().Site(blog_)->project,
            R"({"id":")" + blog_ + R"(","public":"public","site":"blog","spa":false,"version":0})");
  EXPECT_EQ(PinNames(cid), std::vector<std::string>{"public"});
  std::string listing = Run({"site", "list"}).out;
  EXPECT_NE(listing.find("blog\t" + blog_ + "\tann@example.com\t" + cid + "\tpublic (pinned "), std::string::npos)
      << listing;

  // A file of three parts.
  WriteNoise(work_.path() / "big.bin", 25 * kMiB);
  RunResult pin = Velmora({"pin", "big.bin"});
  const std::string big = RootCid(pin.out);
  EXPECT_EQ(pin.out, PinOutput(big, kUploaded));
  EXPECT_EQ(PinNames(big), std::vector<std::string>{"big.bin"});

  // Nothing secret in the service's log.
  EXPECT_EQ(service_->Log().find(token_), std::string::npos);
  EXPECT_EQ(service_->Log().find(token_.substr(3)), std::string::npos);
}

// A person at a terminal: the token and the answers of init typed one
// after the other, each once its question shows.
TEST_F(RealServiceOnSqlite, LoginAndInitTypedAtATerminal) {
  auto type = [&](const std::vector<std::string>& args, std::vector<ScriptStep> script) {
    return RunVelmoraOnPty({.run = {.args = args, .input = "", .cwd = work_.str(), .env = env_, .script = script},
                            .stdin_on_pty = true,
                            .stdout_on_pty = true,
                            .stderr_on_pty = true});
  };
  PtyResult login = type({"login"}, {{"🔒 Access Token: ", token_ + "\r"}, {"is logged in successfully!\n", ""}});
  // The token is not shown as it is typed.
  EXPECT_EQ(RenderTerminal(login.terminal),
            LoginPrompt() + "\n🔐 Checking token...\n🔓 ann@example.com is logged in successfully!\n");
  EXPECT_EQ(login.terminal.find(token_), std::string::npos);
  EXPECT_EQ(login.status, 0);
  PtyResult init = type({"init"}, {{"🌎 Enter a number: ", "2\r"},
                                   {"(public) ", "site\r"},
                                   {"(y/N) ", "y\r"},
                                   {"put your site live!\n", ""}});
  EXPECT_EQ(init.status, 0);
  EXPECT_EQ(ReadText(work_.path() / "velmora.config.json"),
            "{\n  \"id\": \"" + docs_ + "\",\n  \"site\": \"docs\",\n  \"public\": \"site\",\n  \"spa\": true,\n"
            "  \"version\": 0\n}");
}

TEST_P(RealService, TwoDeploysAtOnceOfDifferentSitesBothComplete) {
  LogIn();
  auto [a, b] = DeployBoth("blog", blog_, "docs", docs_);
  EXPECT_EQ(a.out, DeployLines("blog", blog_, RootCid(a.out)));
  EXPECT_EQ(b.out, DeployLines("docs", docs_, RootCid(b.out)));
  EXPECT_EQ(SiteRoot(blog_), RootCid(a.out));
  EXPECT_EQ(SiteRoot(docs_), RootCid(b.out));
}

TEST_P(RealService, TwoDeploysAtOnceOfOneSiteLeaveItAtOneOfTheRoots) {
  LogIn();
  auto [a, b] = DeployBoth("blog", blog_, "blog", blog_);
  EXPECT_EQ(a.out, DeployLines("blog", blog_, RootCid(a.out)));
  EXPECT_EQ(b.out, DeployLines("blog", blog_, RootCid(b.out)));
  const std::string root = SiteRoot(blog_);
  EXPECT_TRUE(root == RootCid(a.out) || root == RootCid(b.out)) << root;
  // The site's record and its last deploy agree: never one deploy's root
  // with the other's history.
  std::vector<store::HistoryEntry> history = Stored().History("blog");
  ASSERT_EQ(history.size(), 2u);
  EXPECT_EQ(history[0].root, root);
}

TEST_P(RealService, KilledMidUploadAndStartedAgainKeepsEverythingAndTheDeployCompletes) {
  LogIn();
  TempDir other;
  Project(other.path(), docs_, "docs", "<h1>docs</h1>");
  RunResult earlier = Velmora({"deploy"}, "", other.path());
  const std::string docs_root = RootCid(earlier.out);
  ASSERT_EQ(earlier.out, DeployLines("docs", docs_, docs_root));

  Project(work_.path(), blog_, "blog", "<h1>blog</h1>");
  WriteNoise(work_.path() / "public" / "big.bin", 150 * kMiB, 5);
  auto deploy = std::async(std::launch::async, [&] { return Velmora({"deploy"}); });
  // Killed once the first part is stored, the others still on their way.
  WaitFor([&] { return service_->Log().find("PUT /upload 200") != std::string::npos; });
  EXPECT_EQ(service_->Signal(SIGKILL), 128 + SIGKILL);
  RunResult cut = deploy.get();
  EXPECT_EQ(cut.out.find("🌎 Site now live"), std::string::npos) << cut.out;

  StartService();
  EXPECT_EQ(StoreBeside::Ok(Stored()->Check()), std::vector<std::string>{});
  EXPECT_EQ(SiteRoot(docs_), docs_root);
  EXPECT_EQ(PinNames(docs_root), std::vector<std::string>{"public"});
  EXPECT_EQ(SiteRoot(blog_), "");

  RunResult again = Velmora({"deploy"});
  EXPECT_EQ(again.out, DeployLines("blog", blog_, RootCid(again.out)));
  EXPECT_EQ(SiteRoot(blog_), RootCid(again.out));
}

}  // namespace
}  // namespace velmora::testing
