// What `pin` and `deploy` tell people and scripts: a warning for each entry
// that often holds secrets before the upload starts, a dry run that packs
// and lists without a login or a service, --cid-only for a root CID alone
// and --json for one object, the usual lines going to standard error then.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cmd/settings.h"
#include "tests/e2e/pin_helpers.h"
#include "tests/e2e/sites_fixture.h"
#include "tests/support/fake_cloudflare.h"

namespace velmora::testing {
namespace {

namespace fs = std::filesystem;

std::string Warning(const std::string& path) {
  return "velmora: publishing " + path + ", which often holds secrets; add it to .velmoraignore to leave it out\n";
}

// The bytes of the parts the fake took, from its log.
std::uint64_t UploadedBytes(const FakeService& fake) {
  std::uint64_t bytes = 0;
  for (const LoggedRequest& r : fake.Requests("/upload")) bytes += r.body_size;
  return bytes;
}

class PublishOutput : public OnBothTest {
 protected:
  PublishOutput() : id_(backend_->AddSite(user_, {.id = "s1", .site = "blog", .cid = ""})) {
    WriteText(ProjectFile(), R"({"id":")" + id_ + R"(","site":"blog","public":"public"})");
    WriteText(work_.path() / "public" / "index.html", "<h1>blog</h1>\n");
    WriteText(work_.path() / "public" / "css" / "site.css", "body{}\n");
  }

  std::string Live() const { return std::string("https://blog.") + cmd::settings::kSiteDomain; }

  std::string id_;
};
VELMORA_ON_BOTH_BACKENDS(PublishOutput);

// Each likely secret is named once, in the DAG's order, before the upload;
// publishing goes on.
TEST_P(PublishOutput, LikelySecretsAreWarnedOfAndPublished) {
  LogIn();
  for (const char* file : {".env", ".env.local", ".git/config", ".git/objects/ab/cdef", "keys/id_ed25519",
                           "keys/server.pem", "app/.npmrc", "notes/.netrc", ".aws/credentials", "tls.key"}) {
    WriteText(work_.path() / "public" / file, "secret\n");
  }
  RunResult r = Velmora({"deploy"});
  EXPECT_EQ(r.err, Warning(".aws/") + Warning(".env") + Warning(".env.local") + Warning(".git/") +
                       Warning("app/.npmrc") + Warning("keys/id_ed25519") + Warning("keys/server.pem") +
                       Warning("notes/.netrc") + Warning("tls.key"));
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(backend_->SiteRoot(user_, id_), RootCid(r.out));
  // Left out, there is nothing to warn of.
  WriteText(work_.path() / ".velmoraignore", ".env*\n.git/\n.aws/\nkeys/\n*.npmrc\n.netrc\n*.key\n");
  RunResult quiet = Velmora({"deploy"});
  EXPECT_EQ(quiet.err, "");
  EXPECT_EQ(quiet.status, 0);
}

// A dry run packs as for real and lists; it needs no login, and the service
// may be gone.
TEST_P(PublishOutput, DryRunListsAndSendsNothing) {
  env_["VELMORA_API_URL"] = "http://127.0.0.1:1";
  env_["VELMORA_UPLOAD_URL"] = "http://127.0.0.1:1";
  RunResult real_pin = Velmora({"pin", "--dry-run", "public"});
  const std::string cid = RootCid(real_pin.out);
  const std::string listing = "🚚 Packing data...\n7 css/site.css\n14 index.html\n🚚 2 files, 21 bytes\n"
                              "🚚 Root CID generated " + cid + "\n🚚 Dry run: nothing uploaded\n";
  EXPECT_EQ(real_pin.out, listing);
  EXPECT_EQ(real_pin.err, "");
  EXPECT_EQ(real_pin.status, 0);
  RunResult deploy = Velmora({"deploy", "--dry-run"});
  EXPECT_EQ(deploy.out, listing);
  EXPECT_EQ(deploy.status, 0);
  RunResult file = Velmora({"pin", "--dry-run", "public/index.html"});
  EXPECT_EQ(file.out, "🚚 Packing data...\n14 index.html\n🚚 1 file, 14 bytes\n🚚 Root CID generated " +
                          RootCid(file.out) + "\n🚚 Dry run: nothing uploaded\n");
  if (FakeService* fake = backend_->fake()) {
    EXPECT_TRUE(fake->Requests().empty());
  }
  EXPECT_FALSE(fs::exists(home_.path() / ".velmora" / "creds.json"));

  // The same root as the real upload.
  env_["VELMORA_API_URL"] = env_["VELMORA_UPLOAD_URL"] = backend_->url();
  LogIn();
  EXPECT_EQ(RootCid(Velmora({"deploy"}).out), cid);
}

TEST_P(PublishOutput, CidOnlyPrintsTheRootAloneOrNothing) {
  LogIn();
  RunResult ok = Velmora({"pin", "--cid-only", "public"});
  const std::string cid = RootCid(ok.err);
  ASSERT_EQ(cid.size(), 59u) << ok.err;
  EXPECT_EQ(ok.out, cid + "\n");
  EXPECT_EQ(ok.err, PinOutput(cid, kUploaded));
  EXPECT_EQ(ok.status, 0);
  EXPECT_EQ(backend_->PinnedRoot(user_, "public"), cid);

  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string err;
  };
  const std::vector<Case> failures = {
      {"a missing path", {"pin", "--cid-only", "missing"},
       "🚚 Packing data...\nvelmora: missing: no such file or directory\n❌ Cannot read file/directory " +
           TargetPath(work_.path() / "missing") + "\n"},
      {"two paths", {"pin", "--cid-only", "a", "b"},
       "❌ Can only pin a single file or directory (e.g. `velmora pin example.txt`)\n"},
  };
  for (const Case& c : failures) {
    SCOPED_TRACE(c.what);
    RunResult r = Velmora(c.args);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, 1);
  }
  fs::remove(home_.path() / ".velmora" / "creds.json");
  RunResult logged_out = Velmora({"pin", "--cid-only", "public"});
  EXPECT_EQ(logged_out.out, "");
  EXPECT_EQ(logged_out.err, "❌ You are not logged in. Please login to continue\n");
  EXPECT_EQ(logged_out.status, 1);
}

TEST_P(PublishOutput, JsonIsOneObjectOnStandardOutput) {
  LogIn();
  RunResult pin = Velmora({"pin", "--json", "public"});
  const std::string cid = RootCid(pin.err);
  ASSERT_EQ(cid.size(), 59u) << pin.err;
  EXPECT_EQ(pin.err, PinOutput(cid, kUploaded));
  EXPECT_EQ(pin.status, 0);
  if (FakeService* fake = backend_->fake()) {
    EXPECT_EQ(pin.out, R"({"status":"ok","root":")" + cid + R"(","parts":1,"bytes":)" +
                           std::to_string(UploadedBytes(*fake)) + "}\n");
  } else {
    EXPECT_TRUE(pin.out.starts_with(R"({"status":"ok","root":")" + cid + R"(","parts":1,"bytes":)")) << pin.out;
  }

  RunResult deploy = Velmora({"deploy", "--json"});
  EXPECT_TRUE(deploy.out.starts_with(R"({"status":"ok","root":")" + cid + R"(","site":"blog","url":")" + Live() +
                                     R"(","parts":1,"bytes":)"))
      << deploy.out;
  EXPECT_EQ(std::count(deploy.out.begin(), deploy.out.end(), '\n'), 1);
  EXPECT_EQ(deploy.err, "🌎 Deploying blog (" + id_ + ")...\n" + PinOutput(cid, kUploaded) + "🌎 Site now live at " +
                            Live() + "\n");
  EXPECT_EQ(deploy.status, 0);

  WriteText(ProjectFile(), R"({"id":"other","site":"nope","public":"public"})");
  RunResult refused = Velmora({"deploy", "--json"});
  EXPECT_EQ(refused.out, R"j({"status":"failed","site":"nope","error":"User does not own site \"nope\" (other)"})j"
                         "\n");
  EXPECT_EQ(refused.status, 1);

  // A dry run tells of the upload it would make.
  RunResult dry = Velmora({"pin", "--json", "--dry-run", "public"});
  EXPECT_EQ(dry.out, pin.out);
  EXPECT_EQ(dry.status, 0);
}

// The error exit still writes the object, with what the run had made.
TEST_P(PublishOutput, JsonOfARunThatTookTheErrorExit) {
  LogIn();
  WriteText(home_.path() / ".velmora" / "dnslink" / (id_ + ".json"), "not json");
  RunResult r = Velmora({"deploy", "--json"});
  const std::string cid = RootCid(r.err);
  ASSERT_EQ(cid.size(), 59u) << r.err;
  EXPECT_TRUE(r.out.starts_with(R"({"status":"failed","root":")" + cid + R"(","site":"blog","url":")" + Live() +
                                R"(","parts":1,"bytes":)"))
      << r.out;
  const std::size_t at = r.err.rfind("Error: ");
  ASSERT_NE(at, std::string::npos) << r.err;
  const std::string reason = r.err.substr(at + 7, r.err.size() - at - 8);
  EXPECT_TRUE(r.out.ends_with(R"(,"error":")" + reason + "\"}\n")) << r.out << r.err;
  EXPECT_EQ(r.status, 1);
}

}  // namespace
}  // namespace velmora::testing
