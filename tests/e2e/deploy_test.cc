// `deploy` as the user meets it, against the fake service and the fake
// Cloudflare: the lines, the exit status, the requests in order and what the
// fakes hold afterwards, for the whole road and every way it stops.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "cmd/settings.h"
#include "codec/json_record.h"
#include "tests/e2e/pin_helpers.h"
#include "tests/e2e/sites_fixture.h"
#include "tests/support/fake_cloudflare.h"

namespace velmora::testing {
namespace {

// The project file of the site blog whose id is `id`, and the first line of its deploy.
std::string ProjectOf(const std::string& id) {
  // The extra field lets WholeRoadInOrderWithTokenMode check that the /site/set body carries only
  // the known project fields plus cid, with spa true and version 3 passed on unchanged and extra
  // dropped.
  return R"({"id":")" + id + R"(","site":"blog","public":"public","spa":true,"version":3,"extra":"ignored"})";
}
// With an empty id and site, as in EmptyProjectObjectAsksAboutAnEmptySite, this yields "Deploying
// ()..." with two spaces.
std::string Deploying(const std::string& id) { return "🌎 Deploying blog (" + id + ")...\n"; }

// The TEST_F cases compare against these s1 texts, so they rely on the fixture's AddSite returning
// the id s1 it was asked for.
const std::string kProject = ProjectOf("s1");
const std::string kDeploying = Deploying("s1");
// The live URL is built from the site name blog and the service's site domain, never from the
// DNSLink domain, so it is the same whether or not DNSLink runs.
const std::string kLive = std::string("🌎 Site now live at https://blog.") + cmd::settings::kSiteDomain + "\n";
// The fixture registers these credentials with the fake Cloudflare; any other token, such as
// "wrong", is refused there with a 403.
const std::string kCfToken = "cf-token-123";
const std::string kCfKey = "cf-key-456";
const std::string kCfEmail = "ops@example.com";
// The site starts at this root, so tests that stop before /site/set can check that SiteCid() still
// equals it.
const std::string kOldCid = "bafyold";

// The values are spliced in unescaped, so they must hold no quotes. Which credential fields are
// empty decides the mode: an empty email means token mode, while a non-empty email selects key
// mode even when a token is also set.
std::string DNSLinkJson(const std::string& domain, const std::string& provider, const std::string& token,
                        const std::string& email, const std::string& key) {
  return R"({"Domain":")" + domain + R"(","Provider":")" + provider + R"(","cloudflare":{"token":")" + token +
         R"(","email":")" + email + R"(","key":")" + key + R"("}})";
}

// The error text the record reader gives for `text`.
std::string ReaderError(const std::string& text) {
  // Reading with only the Domain field returns the reader's own wording for a broken file. Tests
  // can then predict deploy's "Error:" line without copying that text. An empty result means the
  // text parsed.
  std::string domain;
  base::Status status = codec::ReadJsonRecord(text, {{"Domain", &domain}});
  return status.ok() ? "" : status.error().message();
}

// The site blog (on the fake, s1 at kOldCid), the fake Cloudflare with the
// zone example.com, and a project of that site with its public directory.
template <class Base>
class DeployFixture : public Base {
 protected:
  // The site is added first so that id_ is known before the project file is written with it. The
  // environment variable sends the binary's Cloudflare calls to the fake. Only the zone
  // example.com exists, so any example.org domain finds no zone. The public directory holds a
  // nested file, so the pin covers more than one level.
  DeployFixture() : id_(this->backend_->AddSite(this->user_, {.id = "s1", .site = "blog", .cid = kOldCid})) {
    this->env_["VELMORA_CLOUDFLARE_API_URL"] = cloudflare_.url();
    cloudflare_.AllowToken(kCfToken);
    cloudflare_.AllowKey(kCfKey, kCfEmail);
    zone_ = cloudflare_.AddZone("example.com");
    WriteText(this->ProjectFile(), ProjectOf(id_));
    WriteText(this->work_.path() / "public" / "index.html", "<h1>blog</h1>\n");
    WriteText(this->work_.path() / "public" / "about" / "index.html", "<p>about</p>\n");
  }

  // The DNSLink file is keyed by site id under the home directory; deploy reads it only after the
  // site update has succeeded.
  std::filesystem::path DNSLinkFile() const {
    return this->home_.path() / ".velmora" / "dnslink" / (id_ + ".json");
  }

  // The lines of a successful pin of the public directory.
  static std::string PinLines(const std::string& cid) {
    return "🚚 Packing data...\n🚚 Root CID generated " + cid + "\n🚚 Uploading data...\n🚚 Uploaded to Velmora!\n";
  }

  // This reads the root the backend now holds for the site; comparing it with kOldCid shows
  // whether /site/set took effect.
  std::string SiteCid() const { return this->backend_->SiteRoot(this->user_, id_); }

  const std::string id_;
  FakeCloudflare cloudflare_;
  std::string zone_;
};

// DeployTest runs only against the fake service_. DeployOnBoth is instantiated for every backend,
// and checks that need the request log are guarded by backend_->fake().
class DeployTest : public DeployFixture<SitesTest> {};

class DeployOnBoth : public DeployFixture<OnBothTest> {};
VELMORA_ON_EVERY_BACKEND(DeployOnBoth);

TEST_P(DeployOnBoth, WholeRoadInOrderWithTokenMode) {
  LogIn();
  WriteText(DNSLinkFile(), DNSLinkJson("blog.example.com", "cloudflare", kCfToken, "", ""));

  // The words after deploy are passed only to show that they change nothing.
  RunResult r = Velmora({"deploy", "ignored", "args"});
  const std::string cid = RootCid(r.out);

  // This checks the form of the printed root: 59 characters, beginning with b. The ASSERT stops
  // the test if no root could be taken from the output.
  ASSERT_EQ(cid.size(), 59u) << r.out;
  EXPECT_EQ(cid[0], 'b');
  EXPECT_EQ(r.out, Deploying(id_) + PinLines(cid) + "🌎🔗 Updating DNSLink for blog.example.com...\n" +
                       "🌎🔗 DNSLink updated!\n" + kLive);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  // After a full run, the site and the pin named after the public directory both point at the new
  // root.
  EXPECT_EQ(SiteCid(), cid);
  EXPECT_EQ(backend_->PinnedRoot(user_, "public"), cid);

  // The service: ownership, init, the one part, commit, site update.
  if (FakeService* fake = backend_->fake()) {
    // The whole public directory goes up in a single PUT /upload between init and commit.
    EXPECT_EQ(Calls(*fake), (std::vector<std::string>{"POST /site/verify", "POST /init", "PUT /upload",
                                                      "POST /commit", "POST /site/set"}));
    std::vector<LoggedRequest> requests = fake->Requests();
    ASSERT_EQ(requests.size(), 5u);
    // The ownership check sends only the site name, as JSON, with the logged-in user's token as a
    // bearer.
    EXPECT_EQ(requests[0].body, R"({"site":"blog"})");
    EXPECT_EQ(requests[0].Header("Content-Type"), std::optional<std::string>("application/json"));
    EXPECT_EQ(requests[0].Header("Authorization"), std::optional<std::string>("Bearer " + user_.token));
    // The pin is named after the project's public directory and carries the root computed locally
    // before upload.
    EXPECT_EQ(requests[1].body, R"({"name":"public","root":")" + cid + R"("})");
    // This is the project record with extra removed and cid appended, and key order kept.
    EXPECT_EQ(requests[4].body,
              R"({"id":"s1","site":"blog","public":"public","spa":true,"version":3,"cid":")" + cid + R"("})");
    EXPECT_EQ(requests[4].Header("Content-Type"), std::optional<std::string>("application/json"));
    // Non-decreasing arrival times show the five calls were made one after another.
    for (std::size_t i = 1; i < requests.size(); ++i) EXPECT_LE(requests[i - 1].arrived, requests[i].arrived);
  }

  // Cloudflare: the zone found one label up, the record listed, then made.
  std::vector<CloudflareRequest> cf = cloudflare_.Requests();
  // The zone lookup first asks for the full domain. That finds nothing, because only example.com
  // exists, so it asks again one label up. It then lists the zone's records and, with no TXT
  // record present, creates one with POST.
  ASSERT_EQ(cf.size(), 4u);
  EXPECT_EQ(cf[0].method + " " + cf[0].path, "GET /client/v4/zones");
  EXPECT_EQ(cf[0].query, "name=blog.example.com&per_page=50");
  EXPECT_EQ(cf[1].method + " " + cf[1].path, "GET /client/v4/zones");
  EXPECT_EQ(cf[1].query, "name=example.com&per_page=50");
  EXPECT_EQ(cf[2].method + " " + cf[2].path, "GET /client/v4/zones/" + zone_ + "/dns_records");
  EXPECT_EQ(cf[3].method + " " + cf[3].path, "POST /client/v4/zones/" + zone_ + "/dns_records");
  // In token mode every request, the zone lookups included, carries the bearer token and no key
  // header.
  for (const CloudflareRequest& req : cf) {
    EXPECT_EQ(req.headers.count("authorization") ? req.headers.at("authorization") : "", "Bearer " + kCfToken);
    EXPECT_EQ(req.headers.count("x-auth-key"), 0u);
  }
  // Exactly one record results: a TXT at the _dnslink prefix of the domain, holding dnslink=/ipfs/
  // and the new root.
  std::vector<FakeDnsRecord> records = cloudflare_.Records(zone_);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].type, "TXT");
  EXPECT_EQ(records[0].name, "_dnslink.blog.example.com");
  EXPECT_EQ(records[0].content, "dnslink=/ipfs/" + cid);
}

// The cases are no file, a file that is not JSON, and a valid file. All three give the same
// logged-out line, which shows the credentials are checked before the project file is opened.
TEST_F(DeployTest, WithoutCredentialsNothingElseIsRead) {
  for (const std::string& project : {std::string(), std::string("not json"), kProject}) {
    SCOPED_TRACE("project file " + project);
    // Each pass removes the file first; the empty string stands for "leave it absent".
    std::filesystem::remove(ProjectFile());
    if (!project.empty()) WriteText(ProjectFile(), project);
    RunResult r = Velmora({"deploy"});
    EXPECT_EQ(r.out, "❌ No one is currently logged in\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 1);
  }
  EXPECT_TRUE(service_.Requests().empty());
}

// Two failure texts are told apart: a missing file or a directory cannot be read, while truncated
// JSON or a field of the wrong type (spa as a string) counts as corrupt.
TEST_F(DeployTest, ProjectFileFailuresSendNothing) {
  const std::string unreadable = "❌ Could not read \"velmora.config.json\" file\n";
  const std::string corrupt = "❌ \"velmora.config.json\" file is corrupt. Please rerun \"velmora init\"\n";
  LogIn();
  struct Case {
    std::string name;
    std::function<void()> prepare;
    std::string out;
  };
  // The cases run in order and each builds on the previous state. "directory" leaves a directory
  // behind, which "not json" clears with remove_all before writing. "wrong type" then simply
  // overwrites that file.
  const std::vector<Case> cases = {
      {"missing", [&] { std::filesystem::remove(ProjectFile()); }, unreadable},
      {"directory",
       [&] {
         std::filesystem::remove(ProjectFile());
         std::filesystem::create_directory(ProjectFile());
       },
       unreadable},
      {"not json",
       [&] {
         std::filesystem::remove_all(ProjectFile());
         WriteText(ProjectFile(), "{\"id\": \"s1\",");
       },
       corrupt},
      {"wrong type", [&] { WriteText(ProjectFile(), R"({"id":"s1","site":"blog","spa":"yes"})"); }, corrupt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.prepare();
    RunResult r = Velmora({"deploy"});
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 1);
  }
  EXPECT_TRUE(service_.Requests().empty());
}

// An empty object is not corrupt: missing fields read as empty strings, and deploy still asks the
// service about a site named "". That is refused, and nothing follows the verify call.
TEST_P(DeployOnBoth, EmptyProjectObjectAsksAboutAnEmptySite) {
  LogIn();
  WriteText(ProjectFile(), "{}");
  RunResult r = Velmora({"deploy"});
  EXPECT_EQ(r.out, "🌎 Deploying  ()...\n❌ User does not own site \"\" ()\n");
  EXPECT_EQ(r.status, 1);
  if (FakeService* fake = backend_->fake()) {
    std::vector<LoggedRequest> requests = fake->Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, "/site/verify");
    EXPECT_EQ(requests[0].body, R"({"site":""})");
  }
}

// Another user's site, and a site nobody has.
TEST_P(DeployOnBoth, OwnershipRefused) {
  // Bob owns s9, and s404 belongs to nobody; both must be refused without any upload.
  const FakeUser bob = backend_->AddUser(
      {.token = "vm_bob", .uid = "u2", .email = "bob@example.com", .display_name = "Bob", .access_token = ""});
  const std::string bobs = backend_->AddSite(bob, {.id = "s9", .site = "other", .cid = ""});
  LogIn();
  const std::vector<std::pair<std::string, std::string>> sites = {{bobs, "other"}, {"s404", "nosuch"}};
  for (const auto& [id, site] : sites) {
    SCOPED_TRACE(site);
    WriteText(ProjectFile(), R"({"id":")" + id + R"(","site":")" + site + R"(","public":"public"})");
    RunResult r = Velmora({"deploy"});
    EXPECT_EQ(r.out, "🌎 Deploying " + site + " (" + id + ")...\n❌ User does not own site \"" + site + "\" (" + id +
                         ")\n");
    // The refusal detail depends on the backend: the fake answers forbidden, while the other
    // backend reports site not found.
    EXPECT_EQ(r.err, std::string("velmora: POST /site/verify answered 403 (") +
                         (backend_->fake() ? "forbidden" : "site not found") + ")\n");
    EXPECT_EQ(r.status, 1);
    // Bob's site keeps its empty root after each attempt.
    EXPECT_EQ(backend_->SiteRoot(bob, bobs), "");
    if (FakeService* fake = backend_->fake()) { EXPECT_EQ(fake->Requests().back().path, "/site/verify"); }
  }
  // One request per attempt in total shows that nothing was sent after either refused verify.
  if (FakeService* fake = backend_->fake()) { EXPECT_EQ(fake->Requests().size(), 2u); }
}

// A closed connection yields three stdout lines: the deploying line, the transport error naming
// the path, and the ownership refusal.
TEST_F(DeployTest, OwnershipFailingInTransportShowsBothLines) {
  LogIn();
  service_.SetFault("/site/verify", {.status = 200, .body = "{}", .close_connection = true});
  RunResult r = Velmora({"deploy"});
  std::vector<std::string> lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 3u) << r.out;
  EXPECT_EQ(lines[0] + "\n", kDeploying);
  EXPECT_NE(lines[1].find("/site/verify"), std::string::npos) << lines[1];
  EXPECT_EQ(lines[2], "❌ User does not own site \"blog\" (s1)");
  EXPECT_EQ(r.status, 1);
  // Tried four times, each time named.
  const std::string failed = "Post \"" + service_.url() + "/site/verify\": ";
  ExpectNoAnswerRetries(r.err, "POST /site/verify", failed, "velmora: POST /site/verify got no answer (" + failed);
  EXPECT_EQ(ServiceCalls(), std::vector<std::string>(4, "POST /site/verify"));
}

// The DNSLink file is present here, so the empty Cloudflare log shows that a failed pin stops
// before DNSLink as well as before commit and /site/set.
TEST_F(DeployTest, PinFailureLeavesTheSiteAlone) {
  LogIn();
  WriteText(DNSLinkFile(), DNSLinkJson("blog.example.com", "cloudflare", kCfToken, "", ""));
  service_.SetFault("/upload", {.status = 400});
  RunResult r = Velmora({"deploy"});
  // Packing finishes before the upload, so the root is still printed and can be read from the
  // output.
  const std::string cid = RootCid(r.out);
  EXPECT_EQ(r.out, kDeploying + "🚚 Packing data...\n🚚 Root CID generated " + cid + "\n" +
                       "🚚 Uploading data...\n❌ An error occurred uploading the data\n" +
                       "❌ Error pinning \"public\"\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(ServiceCalls(), (std::vector<std::string>{"POST /site/verify", "POST /init", "PUT /upload"}));
  EXPECT_EQ(SiteCid(), kOldCid);
  EXPECT_TRUE(cloudflare_.Requests().empty());
}

// A public directory that does not exist fails while packing, after verify but before init, so the
// only service call is the ownership check.
TEST_F(DeployTest, PublicDirectoryThatCannotBeReadStopsBeforeUploading) {
  LogIn();
  WriteText(ProjectFile(), R"({"id":"s1","site":"blog","public":"no such dir"})");
  RunResult r = Velmora({"deploy"});
  std::vector<std::string> lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 4u) << r.out;
  EXPECT_EQ(lines[1], "🚚 Packing data...");
  EXPECT_TRUE(lines[2].starts_with("❌ Cannot read file/directory ")) << lines[2];
  EXPECT_EQ(lines[3], "❌ Error pinning \"no such dir\"");
  EXPECT_EQ(ServiceCalls(), std::vector<std::string>{"POST /site/verify"});
}

// The pin completes with all four lines, then the 403 on /site/set ends the run: the site keeps
// its old root and DNSLink is not attempted.
TEST_F(DeployTest, SiteUpdateRefusedStopsBeforeDNSLink) {
  LogIn();
  WriteText(DNSLinkFile(), DNSLinkJson("blog.example.com", "cloudflare", kCfToken, "", ""));
  service_.SetFault("/site/set", {.status = 403});
  RunResult r = Velmora({"deploy"});
  EXPECT_EQ(r.out, kDeploying + PinLines(RootCid(r.out)) + "❌ Server rejected updating site with new CID\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(ServiceCalls().back(), "POST /site/set");
  EXPECT_EQ(SiteCid(), kOldCid);
  EXPECT_TRUE(cloudflare_.Requests().empty());
}

TEST_F(DeployTest, SiteUpdateFailingInTransportShowsBothLines) {
  LogIn();
  WriteText(DNSLinkFile(), DNSLinkJson("blog.example.com", "cloudflare", kCfToken, "", ""));
  service_.SetFault("/site/set", {.status = 200, .body = "{}", .close_connection = true});
  RunResult r = Velmora({"deploy"});
  std::vector<std::string> lines = Lines(r.out);
  // Seven lines: deploying, the four pin lines at indices 1 to 4, the transport error, and the
  // rejection.
  ASSERT_EQ(lines.size(), 7u) << r.out;
  EXPECT_EQ(lines[4], "🚚 Uploaded to Velmora!");
  EXPECT_NE(lines[5].find("/site/set"), std::string::npos) << lines[5];
  EXPECT_EQ(lines[6], "❌ Server rejected updating site with new CID");
  EXPECT_EQ(r.status, 1);
  const std::string failed = "Post \"" + service_.url() + "/site/set\": ";
  ExpectNoAnswerRetries(r.err, "POST /site/set", failed, "velmora: POST /site/set got no answer (" + failed);
  EXPECT_TRUE(cloudflare_.Requests().empty());
}

// With no DNSLink file there are no DNSLink lines and the run exits 0, yet the dnslink directory
// under .velmora is still created.
TEST_P(DeployOnBoth, WithoutDNSLinkFileTheLiveLineFollowsTheUpdate) {
  LogIn();
  RunResult r = Velmora({"deploy"});
  EXPECT_EQ(r.out, Deploying(id_) + PinLines(RootCid(r.out)) + kLive);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(SiteCid(), RootCid(r.out));
  EXPECT_TRUE(std::filesystem::is_directory(home_.path() / ".velmora" / "dnslink"));
  EXPECT_TRUE(cloudflare_.Requests().empty());
}

TEST_F(DeployTest, ProviderOtherThanCloudflareIsUnknown) {
  LogIn();
  // The provider must be exactly "cloudflare": other letter cases, an empty string and a trailing
  // space all give "Unknown provider", then the live line, with status 1.
  for (const std::string provider : {"Cloudflare", "CLOUDFLARE", "", "cloudflare "}) {
    SCOPED_TRACE("provider '" + provider + "'");
    WriteText(DNSLinkFile(), DNSLinkJson("blog.example.com", provider, kCfToken, "", ""));
    RunResult r = Velmora({"deploy"});
    EXPECT_EQ(r.out, kDeploying + PinLines(RootCid(r.out)) + "🌎🔗 Updating DNSLink for blog.example.com...\n" +
                         "❌🔗 Unknown provider\n" + kLive);
    EXPECT_EQ(r.status, 1);
  }
  EXPECT_TRUE(cloudflare_.Requests().empty());
}

TEST_F(DeployTest, StoredEmailSelectsKeyModeOverAToken) {
  LogIn();
  // An existing TXT record at the old root makes the update take the path that changes a record
  // instead of creating one.
  cloudflare_.AddRecord(zone_, "TXT", "_dnslink.blog.example.com", "dnslink=/ipfs/" + kOldCid);
  WriteText(DNSLinkFile(), DNSLinkJson("blog.example.com", "cloudflare", kCfToken, kCfEmail, kCfKey));
  RunResult r = Velmora({"deploy"});
  const std::string cid = RootCid(r.out);
  EXPECT_EQ(r.out, kDeploying + PinLines(cid) + "🌎🔗 Updating DNSLink for blog.example.com...\n" +
                       "🌎🔗 DNSLink updated!\n" + kLive);
  std::vector<CloudflareRequest> cf = cloudflare_.Requests();
  ASSERT_FALSE(cf.empty());
  // In key mode every request sends the key and email headers and no authorization header.
  for (const CloudflareRequest& req : cf) {
    EXPECT_EQ(req.headers.count("authorization"), 0u);
    EXPECT_EQ(req.headers.count("x-auth-key") ? req.headers.at("x-auth-key") : "", kCfKey);
    EXPECT_EQ(req.headers.count("x-auth-email") ? req.headers.at("x-auth-email") : "", kCfEmail);
  }
  // The last request is a PATCH of the existing record, and the zone still holds only that one
  // record, now at the new root.
  EXPECT_EQ(cf.back().method, "PATCH");
  std::vector<FakeDnsRecord> records = cloudflare_.Records(zone_);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].content, "dnslink=/ipfs/" + cid);
}

TEST_F(DeployTest, DNSLinkUpdateFailuresStillShowTheLiveLine) {
  LogIn();
  struct Case {
    std::string name;
    std::string dnslink;
    std::string reason;
    bool requests_sent;
    // In the wrong-token case both zone lookups are refused and each is logged to stderr; the same
    // reason line appears as when no zone matches.
    std::string err;  // the requests Cloudflare refused
  };
  const std::string refused = " answered 403 (Authentication error (10000))\n";
  // Empty credentials fail before any request is sent. example.org has no zone in the fake, so
  // requests go out but nothing reaches stderr. A wrong token gets a 403 on each lookup.
  const std::vector<Case> cases = {
      {"email with empty key", DNSLinkJson("blog.example.com", "cloudflare", kCfToken, kCfEmail, ""),
       "invalid credentials: key & email must not be empty", false, ""},
      {"empty token", DNSLinkJson("blog.example.com", "cloudflare", "", "", ""),
       "invalid credentials: API Token must not be empty", false, ""},
      {"no such zone", DNSLinkJson("blog.example.org", "cloudflare", kCfToken, "", ""),
       "cannot find zone, are your credentials correct?", true, ""},
      {"wrong token", DNSLinkJson("blog.example.com", "cloudflare", "wrong", "", ""),
       "cannot find zone, are your credentials correct?", true,
       "velmora: Cloudflare GET /zones?name=blog.example.com&per_page=50" + refused +
           "velmora: Cloudflare GET /zones?name=example.com&per_page=50" + refused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The fake keeps its log across runs, so each case compares against the count taken just
    // before it.
    std::size_t before = cloudflare_.Requests().size();
    WriteText(DNSLinkFile(), c.dnslink);
    RunResult r = Velmora({"deploy"});
    // Only the no-zone case uses example.org, so the domain in the Updating line is picked from
    // the case's file text.
    std::string domain = c.dnslink.find("example.org") != std::string::npos ? "blog.example.org" : "blog.example.com";
    EXPECT_EQ(r.out, kDeploying + PinLines(RootCid(r.out)) + "🌎🔗 Updating DNSLink for " + domain + "...\n" +
                         "❌🔗 Failed to update DNSLink\n❌🔗 " + c.reason + "\n" + kLive);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(cloudflare_.Requests().size() > before, c.requests_sent);
    // A failed DNSLink update does not undo the site update that came before it.
    EXPECT_EQ(SiteCid(), RootCid(r.out));
  }
  // No case made any change in the fake Cloudflare.
  EXPECT_TRUE(cloudflare_.Changes().empty());
}

TEST_F(DeployTest, DNSLinkFileThatIsNotARecordEndsAfterTheSiteUpdate) {
  LogIn();
  // The cases are text that is not JSON, truncated JSON, and a Domain that is a number rather than
  // a string; the ASSERT confirms each one really fails to read.
  for (const std::string text : {"not json", "{\"Domain\":", R"({"Domain":5,"Provider":"cloudflare"})"}) {
    SCOPED_TRACE(text);
    const std::string reason = ReaderError(text);
    ASSERT_FALSE(reason.empty());
    WriteText(DNSLinkFile(), text);
    RunResult r = Velmora({"deploy"});
    // stdout ends after the pin lines with no DNSLink line at all, and the reader's message
    // appears on stderr behind "Error: ".
    EXPECT_EQ(r.out, kDeploying + PinLines(RootCid(r.out)));
    EXPECT_EQ(r.err, "Error: " + reason + "\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(ServiceCalls().back(), "POST /site/set");
    EXPECT_EQ(SiteCid(), RootCid(r.out));
  }
  EXPECT_TRUE(cloudflare_.Requests().empty());
}

TEST_F(DeployTest, SiteIdThatIsNoFileNameEndsAfterTheSiteUpdate) {
  LogIn();
  // The site is added straight to the fake service so an id containing a slash can pass verify and
  // the site update.
  service_.AddSite(kToken, {.id = "a/b", .site = "slashed", .cid = ""});
  WriteText(ProjectFile(), R"({"id":"a/b","site":"slashed","public":"public"})");
  RunResult r = Velmora({"deploy"});
  EXPECT_TRUE(r.out.ends_with("🚚 Uploaded to Velmora!\n")) << r.out;
  EXPECT_TRUE(r.err.starts_with("Error: ")) << r.err;
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(ServiceCalls().back(), "POST /site/set");
  // Deploy stops with an error only after /site/set, and nothing named a is created directly under
  // .velmora.
  EXPECT_FALSE(std::filesystem::exists(home_.path() / ".velmora" / "a"));
}

}  // namespace
}  // namespace velmora::testing
