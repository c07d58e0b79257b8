// What the user sees when the local files are not what the program wrote: a
// credentials file that is a directory, empty or unreadable; a project file
// that is huge, binary or deeply nested; a DNSLink file whose members have
// unexpected types; a home directory that cannot hold the configuration
// directory; names that are not UTF-8. Nothing crashes, nothing is reported
// as done that was not, and nothing is sent that should not be.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cmd/settings.h"
#include "codec/json_record.h"
#include "tests/e2e/login_lines.h"
#include "tests/e2e/sites_fixture.h"
#include "tests/support/fake_cloudflare.h"

namespace velmora::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

const std::string kNotLoggedInPin = "❌ You are not logged in. Please login to continue\n";
const std::string kCorrupt = "❌ \"velmora.config.json\" file is corrupt. Please rerun \"velmora init\"\n";
const std::string kLive = std::string("🌎 Site now live at https://blog.") + cmd::settings::kSiteDomain + "\n";

std::string PinLines(const std::string& cid) {
  return "🚚 Packing data...\n🚚 Root CID generated " + cid + "\n🚚 Uploading data...\n🚚 Uploaded to Velmora!\n";
}

class LocalFaultsTest : public SitesTest {
 protected:
  LocalFaultsTest() { service_.AddSite(kToken, {.id = "s1", .site = "blog", .cid = "bafyold"}); }

  fs::path CredsPath() const { return home_.path() / ".velmora" / "creds.json"; }
  fs::path DNSLinkFile() const { return home_.path() / ".velmora" / "dnslink" / "s1.json"; }

  std::string SiteCid() const { return service_.Sites(kToken)[0].cid; }
};

TEST_F(LocalFaultsTest, CredentialsFileThatIsADirectoryIsNoLogin) {
  fs::create_directories(CredsPath() / "inner");
  EXPECT_EQ(Velmora({"whoami"}).out, "🙈 No one is currently logged in\n");
  EXPECT_EQ(Velmora({"init"}).out, "❌ No one is currently logged in\n");
  WriteText(work_.path() / "a.txt", "a");
  EXPECT_EQ(Velmora({"pin", "a.txt"}).out, kNotLoggedInPin);
  EXPECT_TRUE(service_.Requests().empty());

  // A login cannot store the record there: the error exit, no success line.
  RunResult login = Velmora({"login"}, std::string(kToken) + "\n");
  EXPECT_EQ(login.out, LoginPrompt() + "🔐 Checking token...\n");
  EXPECT_EQ(login.err, "Error: open " + home_.str() + "/.velmora/creds.json: is a directory\n");
  EXPECT_EQ(login.status, 1);
  EXPECT_TRUE(fs::is_directory(CredsPath() / "inner"));
}

TEST_F(LocalFaultsTest, EmptyCredentialsFileIsAnEmptyLogin) {
  WriteText(CredsPath(), "");
  std::string a, b, c, d;
  base::Status empty = codec::ReadJsonRecord("", {{"uid", &a}, {"email", &b}, {"displayName", &c}, {"accessToken", &d}});
  ASSERT_FALSE(empty.ok());
  RunResult r = Velmora({"whoami"});
  EXPECT_EQ(r.out, "Could not unmarshal reponseBytes. " + empty.error().message() + "🐵  <> is currently logged in\n");
  EXPECT_EQ(r.status, 0);

  // Requests then carry an empty token, which the service refuses.
  WriteText(work_.path() / "a.txt", "a");
  RunResult pin = Velmora({"pin", "a.txt"});
  EXPECT_THAT(pin.out, HasSubstr("❌ An error occurred uploading the data\n"));
  EXPECT_THAT(pin.out, ::testing::Not(HasSubstr("🚚 Uploaded to Velmora!")));
  EXPECT_TRUE(service_.Requests("/commit").empty());
}

TEST_F(LocalFaultsTest, UnreadableCredentialsFileIsNoLogin) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads a file whatever its permission bits";
  LogIn();
  fs::permissions(CredsPath(), fs::perms::none);
  RunResult r = Velmora({"whoami"});
  fs::permissions(CredsPath(), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(r.out, "🙈 No one is currently logged in\n");
  EXPECT_EQ(r.status, 0);
}

TEST_F(LocalFaultsTest, ProjectFileThatIsNoRecordSendsNothing) {
  LogIn();
  struct Case {
    std::string name;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"binary", std::string("\0\xff\xfe\x01{\"id\":\"s1\"}\x80", 16)},
      {"invalid UTF-8 around a record", "\xef\xbb\xbf\xff{\"id\":\"s1\",\"site\":\"blog\"}"},
      {"40 MiB of text", std::string(40u << 20, 'x')},
      {"deeply nested", std::string(1000000, '[') + std::string(1000000, ']')},
      {"deeply nested object", "{\"id\":" + std::string(500000, '[')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteText(ProjectFile(), c.text);
    RunResult deploy = Velmora({"deploy"});
    EXPECT_EQ(deploy.out, kCorrupt);
    EXPECT_EQ(deploy.err, "");
    EXPECT_EQ(deploy.status, 1);
    RunResult dnslink = Velmora({"dnslink", "cloudflare"});
    EXPECT_EQ(dnslink.out, kCorrupt + "❌ Needs to be ran in a directory with \"velmora.config.json\"\n");
    EXPECT_EQ(dnslink.status, 1);
  }
  EXPECT_TRUE(service_.Requests().empty());
  EXPECT_FALSE(fs::exists(DNSLinkFile()));
}

TEST_F(LocalFaultsTest, HugeProjectFileSendsOnlyItsRecord) {
  LogIn();
  WriteText(ProjectFile(), R"({"id":"s1","site":"blog","public":"public","notes":")" + std::string(40u << 20, 'n') +
                               R"(","spa":false})");
  WriteText(work_.path() / "public" / "index.html", "<h1>blog</h1>\n");
  RunResult r = Velmora({"deploy"});
  const std::string cid = RootCid(r.out);
  EXPECT_EQ(r.out, "🌎 Deploying blog (s1)...\n" + PinLines(cid) + kLive);
  EXPECT_EQ(r.status, 0);
  std::vector<LoggedRequest> set = service_.Requests("/site/set");
  ASSERT_EQ(set.size(), 1u);
  EXPECT_EQ(set[0].body, R"({"id":"s1","site":"blog","public":"public","spa":false,"version":0,"cid":")" + cid + R"("})");
  EXPECT_EQ(SiteCid(), cid);
}

// DNSLink files whose members have types the program does not write: a
// file that is no record takes the error exit after the site update; one
// that reads as a record without a known provider is reported as such.
// Cloudflare is never asked.
TEST_F(LocalFaultsTest, DNSLinkFileWithUnexpectedTypes) {
  LogIn();
  FakeCloudflare cloudflare;
  env_["VELMORA_CLOUDFLARE_API_URL"] = cloudflare.url();
  WriteText(ProjectFile(), R"({"id":"s1","site":"blog","public":"public"})");
  WriteText(work_.path() / "public" / "index.html", "<h1>blog</h1>\n");
  const std::string head = "🌎 Deploying blog (s1)...\n";
  const std::string texts[] = {
      R"({"Domain":["blog.example.com"],"Provider":"cloudflare"})",
      R"({"Domain":"blog.example.com","Provider":"cloudflare","cloudflare":"token"})",
      R"({"Domain":"blog.example.com","Provider":"cloudflare","cloudflare":{"token":12345}})",
      R"({"Domain":"blog.example.com","Provider":{"name":"cloudflare"}})",
      R"({"Domain":"blog.example.com","Provider":"cloudflare","cloudflare":[1,2]})",
      R"(["blog.example.com","cloudflare"])",
      "\"cloudflare\"",
      "true",
      "null",
      R"({"Domain":null,"Provider":null,"cloudflare":null})",
      std::string("\x00\x01\x02", 3),
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    WriteText(DNSLinkFile(), text);
    std::string domain, provider, token, email, key;
    codec::JsonFields cloudflare_fields = {{"token", &token}, {"email", &email}, {"key", &key}};
    base::Status read =
        codec::ReadJsonRecord(text, {{"Domain", &domain}, {"Provider", &provider}, {"cloudflare", cloudflare_fields}});
    RunResult r = Velmora({"deploy"});
    const std::string cid = RootCid(r.out);
    if (read.ok()) {
      EXPECT_EQ(r.out, head + PinLines(cid) + "🌎🔗 Updating DNSLink for " + domain + "...\n" +
                           "❌🔗 Unknown provider\n" + kLive);
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(r.status, 1);
    } else {
      EXPECT_EQ(r.out, head + PinLines(cid));
      EXPECT_EQ(r.err, "Error: " + read.error().message() + "\n");
      EXPECT_EQ(r.status, 1);
    }
    EXPECT_EQ(SiteCid(), cid);
  }
  EXPECT_TRUE(cloudflare.Requests().empty());
}

TEST_F(LocalFaultsTest, HomeThatIsAFileHoldsNoLogin) {
  const fs::path file = home_.path() / "file-not-dir";
  WriteText(file, "x");
  env_ = UserEnv(file.string());
  env_["VELMORA_API_URL"] = service_.url();
  env_["VELMORA_UPLOAD_URL"] = service_.url();

  RunResult whoami = Velmora({"whoami"});
  EXPECT_EQ(whoami.out, "🙈 No one is currently logged in\n");
  EXPECT_EQ(whoami.err, "");
  EXPECT_EQ(whoami.status, 0);

  RunResult login = Velmora({"login"}, std::string(kToken) + "\n");
  EXPECT_EQ(login.out, LoginPrompt() + "🔐 Checking token...\n");
  // Windows reports a file in the place of a directory as a path not found.
  const std::string why = UnderWine() ? "no such file or directory" : "not a directory";
  EXPECT_EQ(login.err, "Error: open " + file.string() + "/.velmora/creds.json: " + why + "\n");
  EXPECT_EQ(login.status, 1);

  RunResult logout = Velmora({"logout"});
  EXPECT_EQ(logout.out, "🔒 You are already logged out.\n");
  EXPECT_EQ(logout.status, 0);

  WriteText(ProjectFile(), R"({"id":"s1","site":"blog","public":"public"})");
  EXPECT_EQ(Velmora({"deploy"}).out, "❌ No one is currently logged in\n");
  EXPECT_EQ(Velmora({"dnslink", "cloudflare"}).out, "❌ You are not logged in. Please login to continue\n");
  EXPECT_EQ(ReadText(file), "x");
  EXPECT_EQ(service_.Requests().size(), 1u);  // the login's token check only
}

// Names are bytes on Linux: a name that is not UTF-8 is packed as it is, not
// replaced or merged with another, and the upload is whole.
TEST_F(LocalFaultsTest, NamesThatAreNotUtf8ArePackedAsTheyAre) {
  LogIn();
  WriteText(work_.path() / "raw" / "\xff\xfe.txt", "a");
  WriteText(work_.path() / "replaced" / "\xef\xbf\xbd\xef\xbf\xbd.txt", "a");
  WriteText(work_.path() / "two" / "\xff.txt", "a");
  WriteText(work_.path() / "two" / "\xfe.txt", "b");
  WriteText(work_.path() / "\xff-file.bin", "file");
  std::vector<std::string> cids;
  for (const std::string path : {"raw", "replaced", "two", "\xff-file.bin"}) {
    SCOPED_TRACE(path);
    const std::size_t before = service_.Requests("/commit").size();
    RunResult r = Velmora({"pin", path});
    const std::string cid = RootCid(r.out);
    EXPECT_EQ(r.out, PinLines(cid));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    std::vector<LoggedRequest> commits = service_.Requests("/commit");
    ASSERT_EQ(commits.size(), before + 1);
    EXPECT_EQ(commits.back().status, 202);  // the service holds the whole DAG
    cids.push_back(cid);
  }
  EXPECT_NE(cids[0], cids[1]);
  EXPECT_NE(cids[0], cids[2]);
  EXPECT_NE(cids[1], cids[2]);
}

}  // namespace
}  // namespace velmora::testing
