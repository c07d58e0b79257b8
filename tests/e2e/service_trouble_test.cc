// When the service or Cloudflare answers with an error or not at all, the
// user reads why: one line on standard error that names the request, the
// status and the peer's own words, beside the Part's lines on standard
// output. Passing troubles of any request are tried again (one 503 on the
// commit or the site update costs nothing), and a refused commit stops the
// deploy there.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "cmd/settings.h"
#include "tests/e2e/pin_helpers.h"
#include "tests/e2e/sites_fixture.h"
#include "tests/support/fake_cloudflare.h"

namespace velmora::testing {
namespace {

using ::testing::StartsWith;

const std::string kLive = std::string("🌎 Site now live at https://blog.") + cmd::settings::kSiteDomain + "\n";
const std::string kDeploying = "🌎 Deploying blog (s1)...\n";

// A fault answered `status` with the service's words `error`, asking for no
// wait before the next attempt, for the first `times` requests (0: all).
Fault Refusing(int status, const std::string& error, int times = 0) {
  Fault fault = Answering(status, R"({"error":")" + error + R"("})");
  fault.headers = {{"Retry-After", "0"}};
  fault.times = times;
  return fault;
}

std::string Note(const std::string& request, const std::string& why, int attempt) {
  return "velmora: " + request + " failed (" + why + "); trying again in 0 s (attempt " + std::to_string(attempt) +
         " of 4)\n";
}

// A token the service no longer knows (revoked): every request says so.
class RevokedToken : public OnBothTest {
 protected:
  RevokedToken() : id_(backend_->AddSite(user_, {.id = "s1", .site = "blog", .cid = ""})) {
    LogIn("vm_revoked0000000000000");
    WriteText(ProjectFile(), R"({"id":")" + id_ + R"(","site":"blog","public":"public"})");
    WriteText(work_.path() / "public" / "index.html", "<h1>blog</h1>\n");
  }
  std::string id_;
};
VELMORA_ON_EVERY_BACKEND(RevokedToken);

TEST_P(RevokedToken, EveryCommandSaysToLogInAgain) {
  const std::string again = " answered 401 \\([a-z ]+\\): log in again with velmora login\n";
  RunResult deploy = Velmora({"deploy"});
  EXPECT_EQ(deploy.out, "🌎 Deploying blog (" + id_ + ")...\n❌ User does not own site \"blog\" (" + id_ + ")\n");
  EXPECT_TRUE(std::regex_match(deploy.err, std::regex("velmora: POST /site/verify" + again))) << deploy.err;
  EXPECT_EQ(deploy.status, 1);

  RunResult init = Velmora({"init"});
  EXPECT_EQ(init.out, "🌎 Getting your sites...\n401\n❌ An error occurred getting your sites\n"
                      "❌ There was an error retrieving your sites\n");
  EXPECT_TRUE(std::regex_match(init.err, std::regex("velmora: GET /site/get" + again))) << init.err;

  WriteText(work_.path() / "a.txt", "a");
  RunResult pin = Velmora({"pin", "a.txt"});
  EXPECT_EQ(pin.out, PinOutput(RootCid(pin.out),
                               "❌ Error: is the root CID already pinned? Or have you exceeded the maximum number of "
                               "pins?\n" + kUploadFailed));
  EXPECT_TRUE(std::regex_match(pin.err, std::regex("velmora: POST /init" + again + "velmora: PUT upload part 1 of 1" +
                                                    again)))
      << pin.err;
}

class ServiceTrouble : public SitesTest {
 protected:
  ServiceTrouble() {
    service_.AddSite(kToken, {.id = "s1", .site = "blog", .cid = ""});
    LogIn();
    WriteText(ProjectFile(), R"({"id":"s1","site":"blog","public":"public"})");
    WriteText(work_.path() / "public" / "index.html", "<h1>blog</h1>\n");
  }

  std::size_t Count(const std::string& path) const { return service_.Requests(path).size(); }
};

TEST_F(ServiceTrouble, EachFinalFailureIsToldOnStandardError) {
  struct Case {
    const char* what;
    std::string path;
    Fault fault;
    std::string out_tail;  // after the Deploying line and the packing lines
    std::string err;
  };
  const std::string packed = "🚚 Packing data...\n🚚 Root CID generated ";
  const std::vector<Case> cases = {
      {"a part refused", "/upload", Refusing(400, "block does not match its CID"), kUploadFailed,
       "velmora: PUT upload part 1 of 1 answered 400 (block does not match its CID)\n"},
      {"no space for a part", "/upload", Refusing(507, "storage full"), kUploadFailed,
       "velmora: PUT upload part 1 of 1 answered 507 (storage full): the service is out of space\n"},
      {"the site update failing for good", "/site/set", Refusing(500, "boom"),
       kUploaded + "❌ Server rejected updating site with new CID\n",
       Note("POST /site/set", "answered 500", 2) + Note("POST /site/set", "answered 500", 3) +
           Note("POST /site/set", "answered 500", 4) + "velmora: POST /site/set answered 500 (boom)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    service_.ClearFaults();
    service_.SetFault(c.path, c.fault);
    RunResult r = Velmora({"deploy"});
    const std::string cid = RootCid(r.out);
    std::string tail = c.out_tail;
    if (c.path == "/upload") tail += "❌ Error pinning \"public\"\n";
    EXPECT_EQ(r.out, kDeploying + PinOutput(cid, tail));
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(service_.Sites(kToken)[0].cid, "");
  }
}

// One 503 on the commit, then on the site update: each is sent again and
// the deploy ends as if nothing had happened, one note on standard error.
TEST_F(ServiceTrouble, OneBusyAnswerIsRecovered) {
  for (const std::string path : {"/commit", "/site/set"}) {
    SCOPED_TRACE(path);
    service_.ClearFaults();
    service_.SetFault(path, Refusing(503, "busy", 1));
    const std::size_t before = Count(path);
    RunResult r = Velmora({"deploy"});
    const std::string cid = RootCid(r.out);
    EXPECT_EQ(r.out, kDeploying + PinOutput(cid, kUploaded) + kLive);
    EXPECT_EQ(r.err, Note("POST " + path, "answered 503", 2));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(Count(path), before + 2);
    EXPECT_EQ(service_.Sites(kToken)[0].cid, cid);
  }
}

// A refused commit is no upload: no success line, no site update, no
// DNSLink.
TEST_F(ServiceTrouble, ARefusedCommitStopsTheDeploy) {
  FakeCloudflare cloudflare;
  env_["VELMORA_CLOUDFLARE_API_URL"] = cloudflare.url();
  WriteText(home_.path() / ".velmora" / "dnslink" / "s1.json",
            R"({"Domain":"blog.example.com","Provider":"cloudflare","cloudflare":{"token":"t","email":"","key":""}})");
  service_.SetFault("/commit", Refusing(409, "incomplete dag"));
  RunResult r = Velmora({"deploy"});
  EXPECT_EQ(r.out, kDeploying + PinOutput(RootCid(r.out), "❌ Server rejected the upload\n❌ Error pinning \"public\"\n"));
  EXPECT_EQ(r.err, "velmora: POST /commit answered 409 (incomplete dag)\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(Count("/site/set"), 0u);
  EXPECT_TRUE(cloudflare.Requests().empty());
}

// A service that is not there: each attempt noted, then the request named.
TEST_F(ServiceTrouble, ADeadServiceIsNamed) {
  env_["VELMORA_API_URL"] = "http://127.0.0.1:1";
  RunResult r = Velmora({"deploy"});
  const std::vector<std::string> lines = Lines(r.err);
  ASSERT_EQ(lines.size(), 4u) << r.err;
  const std::string attempt = "velmora: POST /site/verify failed (Post \"http://127.0.0.1:1/site/verify\": ";
  for (int i = 0; i < 3; ++i) EXPECT_THAT(lines[i], StartsWith(attempt)) << lines[i];
  EXPECT_THAT(lines[3], StartsWith("velmora: POST /site/verify got no answer (Post \"http://127.0.0.1:1/site/verify\": "));
  EXPECT_THAT(r.out, ::testing::EndsWith("❌ User does not own site \"blog\" (s1)\n"));
  EXPECT_EQ(r.status, 1);
}

// Cloudflare's zone lookups fail without their errors reaching the failure
// line; standard error names each.
TEST_F(ServiceTrouble, CloudflaresRefusalsAreToldToo) {
  FakeCloudflare cloudflare;
  cloudflare.AddZone("example.com");
  env_["VELMORA_CLOUDFLARE_API_URL"] = cloudflare.url();
  WriteText(home_.path() / ".velmora" / "dnslink" / "s1.json",
            R"({"Domain":"blog.example.com","Provider":"cloudflare","cloudflare":{"token":"wrong","email":"","key":""}})");
  RunResult r = Velmora({"deploy"});
  EXPECT_THAT(r.out, ::testing::HasSubstr("❌🔗 Failed to update DNSLink\n❌🔗 cannot find zone, are your credentials "
                                          "correct?\n" + kLive));
  EXPECT_EQ(r.err,
            "velmora: Cloudflare GET /zones?name=blog.example.com&per_page=50 answered 403 (Authentication error (10000))\n"
            "velmora: Cloudflare GET /zones?name=example.com&per_page=50 answered 403 (Authentication error (10000))\n");
  EXPECT_EQ(r.status, 1);
}

}  // namespace
}  // namespace velmora::testing
