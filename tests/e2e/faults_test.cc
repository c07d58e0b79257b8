// What the user sees when the network misbehaves: a connection cut in the
// middle of a part, a part held up while another fails, redirects to another
// host, answers that never end or are no JSON. In every case nothing is
// reported as done that was not done, and no credential leaves for a host it
// was not meant for.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <cstdint>
#include <string>
#include <vector>

#include "cmd/settings.h"
#include "tests/e2e/pin_helpers.h"
#include "tests/e2e/sites_fixture.h"
#include "tests/support/tcp_relay.h"
#include "tests/support/fake_cloudflare.h"
#include "tests/support/flood_server.h"
#include "tests/support/redirect_server.h"

namespace velmora::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

const std::string kCfKey = "cf-key-456";
const std::string kCfEmail = "ops@example.com";
const std::string kCfToken = "cf-token-123";

// `size` bytes that do not repeat, so that every chunk is a block of its own
// and the file makes size / 10 MiB parts.
std::string Noise(std::size_t size, std::uint64_t seed) {
  std::string out(size, '\0');
  std::uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
  for (std::size_t i = 0; i < size; i += 8) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    for (std::size_t j = 0; j < 8 && i + j < size; ++j) out[i + j] = static_cast<char>(x >> (8 * j));
  }
  return out;
}

std::string PinStart(const std::string& cid) {
  return "🚚 Packing data...\n🚚 Root CID generated " + cid + "\n🚚 Uploading data...\n";
}

class FaultsTest : public SitesTest {
 protected:
  FaultsTest() {
    service_.AddSite(kToken, {.id = "s1", .site = "blog", .cid = "bafyold"});
    LogIn();
  }

  // A file of three parts in the working directory.
  void WriteBigFile() { WriteText(work_.path() / "big.bin", Noise(25u << 20, 7)); }

  std::size_t Count(const std::string& path) const { return service_.Requests(path).size(); }
};

// Every connection that carries 3 MiB is cut there, so each attempt at the
// one part of 5 MiB is cut (a part sent again on a fresh connection, as curl
// does when a reused one dies before any answer, too): the part is sent
// four times, each retry said on standard error, and the upload ends
// without a commit; no part reaches the service whole.
TEST_F(FaultsTest, ConnectionCutInTheMiddleOfEveryAttemptEndsWithoutACommit) {
  WriteText(work_.path() / "five.bin", Noise(5u << 20, 7));
  TcpRelay relay(service_.port(), {.cut_after = 3u << 20});
  env_["VELMORA_UPLOAD_URL"] = relay.url();

  RunResult r = Velmora({"pin", "five.bin"});
  const std::string cid = RootCid(r.out);
  EXPECT_EQ(r.out, PinStart(cid) + kUploadFailed);
  EXPECT_EQ(r.status, 1);
  const std::string failed = "Put \"" + relay.url() + "/upload\": ";
  const Note cut{1, 1, failed};
  const std::size_t last = r.err.rfind("velmora: ");
  ExpectNotes(r.err.substr(0, last), {cut, cut, cut});
  EXPECT_TRUE(r.err.substr(last).starts_with("velmora: PUT upload part 1 of 1 got no answer (" + failed)) << r.err;
  EXPECT_GE(relay.Cuts(), 4);
  EXPECT_EQ(Count("/init"), 1u);
  EXPECT_EQ(Count("/upload"), 0u);
  EXPECT_EQ(Count("/commit"), 0u);
}

TEST_F(FaultsTest, APartHeldUpIsStoppedAtOnceWhenAnotherFails) {
  WriteBigFile();
  // Long beside the command's own time even on a loaded machine; the fake
  // ends the hold when it stops.
  constexpr auto kHeldUp = std::chrono::seconds(60);
  service_.SetUploadFault(1, {.delay = kHeldUp});
  service_.SetUploadFault(2, {.status = 400, .body = "{}"});

  const auto start = std::chrono::steady_clock::now();
  RunResult r = Velmora({"pin", "big.bin"});
  const auto took = std::chrono::steady_clock::now() - start;

  EXPECT_EQ(r.out, PinStart(RootCid(r.out)) + kUploadFailed);
  // The refused part is named; the one cut short by it is not.
  EXPECT_TRUE(std::regex_match(r.err, std::regex("velmora: PUT upload part [123] of 3 answered 400\n"))) << r.err;
  EXPECT_EQ(r.status, 1);
  EXPECT_LT(took, kHeldUp / 2) << "the held-up upload was waited for";
  EXPECT_GE(Count("/upload"), 2u);
  EXPECT_EQ(Count("/commit"), 0u);
}

// A redirect from the service's address to another origin: the request
// follows it without the bearer token, so the other host refuses it, and
// the command says it failed.
TEST_F(FaultsTest, RedirectToAnotherOriginDropsTheServiceToken) {
  const std::string port = std::to_string(service_.port());
  for (const std::string& target : {"http://localhost:" + port, "http://127.0.0.1:" + port}) {
    for (int status : {302, 307}) {
      SCOPED_TRACE(target + " " + std::to_string(status));
      const std::size_t before = service_.Requests().size();
      RedirectServer redirect(target, status);
      env_["VELMORA_API_URL"] = redirect.url();
      RunResult r = Velmora({"init"});
      EXPECT_EQ(r.out, "🌎 Getting your sites...\n401\n❌ An error occurred getting your sites\n"
                       "❌ There was an error retrieving your sites\n");
      EXPECT_EQ(r.status, 1);
      ASSERT_EQ(redirect.Calls().size(), 1u);
      EXPECT_EQ(redirect.Calls()[0].headers["authorization"], std::string("Bearer ") + kToken);
      std::vector<LoggedRequest> requests = service_.Requests();
      ASSERT_EQ(requests.size(), before + 1);
      EXPECT_EQ(requests.back().method + " " + requests.back().path, "GET /site/get");
      EXPECT_EQ(requests.back().Header("Authorization"), std::nullopt);
      EXPECT_EQ(requests.back().Header("X-Client"), std::optional<std::string>(cmd::settings::kClientId));
    }
  }
  EXPECT_FALSE(std::filesystem::exists(ProjectFile()));
}

TEST_F(FaultsTest, UploadRedirectedToAnotherOriginIsRefusedAndNotCommitted) {
  WriteText(work_.path() / "page.html", "<p>hi</p>\n");
  RedirectServer redirect("http://localhost:" + std::to_string(service_.port()), 307);
  env_["VELMORA_UPLOAD_URL"] = redirect.url();
  RunResult r = Velmora({"pin", "page.html"});
  EXPECT_EQ(r.out, PinStart(RootCid(r.out)) +
                       "❌ Error: is the root CID already pinned? Or have you exceeded the maximum number of pins?\n" +
                       kUploadFailed);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(Count("/commit"), 0u);
  std::vector<LoggedRequest> uploads = service_.Requests("/upload");
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_EQ(uploads[0].method, "PUT");  // 307 repeats the method and the part
  EXPECT_GT(uploads[0].body_size, 0u);
  EXPECT_EQ(uploads[0].status, 401);
  for (const LoggedRequest& req : service_.Requests()) EXPECT_EQ(req.Header("Authorization"), std::nullopt);
}

TEST_F(FaultsTest, CloudflareRedirectedToAnotherOriginGetsNoCredentials) {
  FakeCloudflare cloudflare;
  cloudflare.AllowToken(kCfToken);
  cloudflare.AllowKey(kCfKey, kCfEmail);
  cloudflare.AddZone("example.com");
  // The fake's origin with "localhost" for its host; the redirect keeps the path.
  const std::string base = cloudflare.url();
  const std::string other = "http://localhost" + base.substr(std::string("http://127.0.0.1").size(),
                                                             base.size() - std::string("http://127.0.0.1").size() -
                                                                 std::string("/client/v4").size());
  RedirectServer redirect(other, 302);
  env_["VELMORA_CLOUDFLARE_API_URL"] = redirect.url() + "/client/v4";
  WriteText(ProjectFile(), R"({"id":"s1","site":"blog","public":"public"})");
  WriteText(work_.path() / "public" / "index.html", "<h1>blog</h1>\n");
  const std::filesystem::path dnslink = home_.path() / ".velmora" / "dnslink" / "s1.json";
  const std::string modes[] = {
      R"({"Domain":"blog.example.com","Provider":"cloudflare","cloudflare":{"token":")" + kCfToken +
          R"(","email":"","key":""}})",
      R"({"Domain":"blog.example.com","Provider":"cloudflare","cloudflare":{"token":"","email":")" + kCfEmail +
          R"(","key":")" + kCfKey + R"("}})",
  };
  for (const std::string& mode : modes) {
    SCOPED_TRACE(mode);
    WriteText(dnslink, mode);
    RunResult r = Velmora({"deploy"});
    EXPECT_THAT(r.out, HasSubstr("🌎🔗 Updating DNSLink for blog.example.com...\n❌🔗 Failed to update DNSLink\n")) << r.out;
    EXPECT_THAT(r.out, ::testing::EndsWith(std::string("🌎 Site now live at https://blog.") +
                                          cmd::settings::kSiteDomain + "\n"));
    EXPECT_EQ(r.status, 1);
  }
  const std::vector<RedirectedCall> calls = redirect.Calls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls[0].headers.count("authorization"), 1u);  // the credential went to the first host only
  const std::vector<CloudflareRequest> followed = cloudflare.Requests();
  ASSERT_FALSE(followed.empty());
  for (const CloudflareRequest& req : followed) {
    EXPECT_EQ(req.headers.count("authorization"), 0u) << req.path;
    EXPECT_EQ(req.headers.count("x-auth-key"), 0u) << req.path;
    EXPECT_EQ(req.headers.count("x-auth-email"), 0u) << req.path;
  }
  EXPECT_TRUE(cloudflare.Changes().empty());
}

// Answers far larger than any the peers send are cut off at 64 MiB and
// reported as the request's failure; nothing is stored.
TEST_F(FaultsTest, HugeAnswersFailTheRequest) {
  const std::string huge(100u << 20, ' ');
  const std::string too_large = "answer body larger than 64 MiB";

  service_.SetFault("/token/verify", {.status = 200, .body = huge});
  RunResult login = Velmora({"login"}, std::string(kToken) + "\n");
  EXPECT_THAT(login.out, ::testing::EndsWith("🔐 Checking token...\n"));
  EXPECT_EQ(login.err, "Error: Post \"" + service_.url() + "/token/verify\": " + too_large + "\n");
  EXPECT_EQ(login.status, 1);

  service_.SetFault("/site/get", {.status = 200, .body = huge});
  RunResult init = Velmora({"init"});
  EXPECT_EQ(init.out, "🌎 Getting your sites...\nGet \"" + service_.url() + "/site/get\": " + too_large +
                          "\n❌ There was an error retrieving your sites\n");
  // As large again each time: not asked again.
  EXPECT_EQ(init.err, "velmora: GET /site/get got no answer (Get \"" + service_.url() + "/site/get\": " + too_large +
                          ")\n");
  EXPECT_EQ(Count("/site/get"), 1u);
  EXPECT_EQ(init.status, 1);
  EXPECT_FALSE(std::filesystem::exists(ProjectFile()));

  // An answer without a length that never ends.
  FloodServer flood;
  env_["VELMORA_API_URL"] = flood.url();
  RunResult endless = Velmora({"init"});
  EXPECT_EQ(endless.out, "🌎 Getting your sites...\nGet \"" + flood.url() + "/site/get\": " + too_large +
                             "\n❌ There was an error retrieving your sites\n");
  EXPECT_EQ(endless.status, 1);
  EXPECT_GE(flood.BytesSent(), 64u << 20);
}

TEST_F(FaultsTest, UploadAnswersThatAreNoJsonFailThePin) {
  WriteText(work_.path() / "page.html", "<p>hi</p>\n");
  const std::string nested = std::string(1000000, '[') + std::string(1000000, ']');
  for (const std::string& body : {std::string("<html>busy</html>"), std::string(), std::string(R"({"cid":)"),
                                  std::string(R"({"cid":7})"), nested}) {
    SCOPED_TRACE(body.substr(0, 20));
    service_.ClearFaults();
    service_.SetFault("/upload", {.status = 200, .body = body});
    const std::size_t commits = Count("/commit");
    RunResult r = Velmora({"pin", "page.html"});
    EXPECT_EQ(r.out, PinStart(RootCid(r.out)) + kUploadFailed);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(Count("/commit"), commits);
  }
}

TEST_F(FaultsTest, InitAnswerThatIsNoJsonLeavesTheRequestIdEmpty) {
  WriteText(work_.path() / "page.html", "<p>hi</p>\n");
  service_.SetFault("/init", {.status = 200, .body = "<html>busy</html>"});
  RunResult r = Velmora({"pin", "page.html"});
  std::vector<std::string> lines;
  for (std::size_t start = 0, nl; (nl = r.out.find('\n', start)) != std::string::npos; start = nl + 1) {
    lines.push_back(r.out.substr(start, nl - start));
  }
  ASSERT_EQ(lines.size(), 5u) << r.out;
  EXPECT_EQ(lines[2], "🚚 Uploading data...");
  EXPECT_FALSE(lines[3].empty());  // the decoder's reason
  EXPECT_EQ(lines[4], "🚚 Uploaded to Velmora!");
  EXPECT_EQ(r.status, 0);
  std::vector<LoggedRequest> uploads = service_.Requests("/upload");
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_EQ(uploads[0].Header("X-Request").value_or(""), "");
  std::vector<LoggedRequest> commits = service_.Requests("/commit");
  ASSERT_EQ(commits.size(), 1u);
  EXPECT_EQ(commits[0].body, R"({"id":""})");
}

TEST_F(FaultsTest, CloudflareAnswersThatAreNoJsonFailTheDNSLinkStepOnly) {
  WriteText(ProjectFile(), R"({"id":"s1","site":"blog","public":"public"})");
  WriteText(work_.path() / "public" / "index.html", "<h1>blog</h1>\n");
  WriteText(home_.path() / ".velmora" / "dnslink" / "s1.json",
            R"({"Domain":"blog.example.com","Provider":"cloudflare","cloudflare":{"token":")" + kCfToken +
                R"(","email":"","key":""}})");
  const std::string nested = R"({"success":true,"result":)" + std::string(1000000, '[') + std::string(1000000, ']') + "}";
  for (const std::string& body : {std::string("<html>bad gateway</html>"), std::string(), std::string("[]"),
                                  std::string(R"({"success":true,"result":7})"), nested}) {
    SCOPED_TRACE(body.substr(0, 30));
    FakeCloudflare cloudflare;
    cloudflare.AllowToken(kCfToken);
    cloudflare.AddZone("example.com");
    cloudflare.FailNext(100, 200, body);
    env_["VELMORA_CLOUDFLARE_API_URL"] = cloudflare.url();
    RunResult r = Velmora({"deploy"});
    EXPECT_THAT(r.out, HasSubstr("🚚 Uploaded to Velmora!\n🌎🔗 Updating DNSLink for blog.example.com...\n"
                                 "❌🔗 Failed to update DNSLink\n❌🔗 "));
    EXPECT_THAT(r.out, ::testing::EndsWith(std::string("🌎 Site now live at https://blog.") +
                                          cmd::settings::kSiteDomain + "\n"));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(service_.Sites(kToken)[0].cid, RootCid(r.out));
    EXPECT_FALSE(cloudflare.Requests().empty());
    EXPECT_TRUE(cloudflare.Changes().empty());
  }
}

}  // namespace
}  // namespace velmora::testing
