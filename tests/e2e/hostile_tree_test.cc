// `deploy` of a public directory that holds what nobody meant to publish, as
// a branch's pull request in CI could make it: links out of the folder (by
// relative and absolute paths, through a chain of links, to /proc), a link
// to the login, the home directory as the public directory, a loop, a link
// to nothing, a FIFO, a socket, unreadable entries. Each stops before
// anything is uploaded, with the Part's lines on standard output and one
// line on standard error that names the entry and why; a link to a
// directory inside the folder is followed. On the fake service and on
// velmora-service.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "cmd/settings.h"
#include "tests/e2e/sites_fixture.h"
#include "tests/support/socket_posix.h"

namespace velmora::testing {
namespace {

namespace fs = std::filesystem;

std::string Real(const fs::path& p) { return fs::canonical(p).string(); }

// Gives `dir` and all below it to nobody, for a run that is unprivileged
// (run_binary.h) when the tests run as root.
void HandToNobody(const fs::path& dir) {
  if (::geteuid() != 0) return;
  ::lchown(dir.c_str(), kNobody, kNobody);
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dir)) {
    ::lchown(entry.path().c_str(), kNobody, kNobody);
  }
}

class HostileTree : public OnBothTest {
 protected:
  void SetUp() override {
    if (UnderWine()) GTEST_SKIP() << "links and special files as POSIX systems make them";
  }

  HostileTree() : id_(backend_->AddSite(user_, {.id = "s1", .site = "blog", .cid = ""})) {
    LogIn();
    Project("public");
    WriteText(Public() / "index.html", "<h1>blog</h1>\n");
    WriteText(work_.path() / "notes.txt", "not for the site\n");
  }

  void Project(const std::string& public_dir) {
    WriteText(ProjectFile(), R"({"id":")" + id_ + R"(","site":"blog","public":")" + public_dir + R"("})");
  }

  fs::path Public() const { return work_.path() / "public"; }

  // How many requests the fake has had; 0 on the service.
  std::size_t Requests() const { return backend_->fake() ? backend_->fake()->Requests().size() : 0; }

  // Nothing of the deploy after the fake's `before`-th request reached the
  // backend but the ownership test.
  void ExpectNothingUploaded(std::size_t before) {
    EXPECT_EQ(backend_->SiteRoot(user_, id_), "");
    if (FakeService* fake = backend_->fake()) {
      std::vector<std::string> calls = Calls(*fake);
      EXPECT_EQ(std::vector<std::string>(calls.begin() + static_cast<long>(before), calls.end()),
                std::vector<std::string>{"POST /site/verify"});
    } else {
      EXPECT_EQ(backend_->PinnedRoot(user_, "public"), "");
    }
  }

  std::string id_;
};
VELMORA_ON_BOTH_BACKENDS(HostileTree);

TEST_P(HostileTree, EachIsRefusedByNameBeforeAnythingIsUploaded) {
  struct Case {
    const char* what;
    std::function<void()> make;
    std::function<std::string()> said;  // a pattern of the line on standard error
    std::string public_dir = "public";
  };
  const fs::path creds = home_.path() / ".velmora" / "creds.json";
  const std::vector<Case> cases = {
      {"a relative link to the login",
       [&] {
         fs::create_symlink(fs::relative(creds, Public()), Public() / "creds.txt");
       },
       [&] { return "public/creds.txt links outside public \\(to " + Real(creds) + "\\); not publishing it"; }},
      {"an absolute link out", [&] { fs::create_symlink("/etc/passwd", Public() / "passwd"); },
       [] { return std::string("public/passwd links outside public \\(to /etc/passwd\\); not publishing it"); }},
      {"a link to the environment of the process",
       [&] { fs::create_symlink("/proc/self/environ", Public() / "env.txt"); },
       [] { return std::string("public/env.txt links outside public \\(to /proc/[0-9]+/environ\\); not publishing it"); }},
      {"a chain of links that ends outside",
       [&] {
         fs::create_symlink("notes.txt", work_.path() / "hop");
         fs::create_symlink("../hop", Public() / "readme.txt");
       },
       [&] {
         return "public/readme.txt links outside public \\(to " + Real(work_.path() / "notes.txt") +
                "\\); not publishing it";
       }},
      {"a link to the login's folder",
       [&] { fs::create_directory_symlink(home_.path() / ".velmora", Public() / "conf"); },
       [&] {
         return "public/conf links outside public \\(to " + Real(home_.path() / ".velmora") + "\\); not publishing it";
       }},
      {"the home directory as the public directory", [] {},
       [&] { return home_.str() + "/\\.velmora is velmora's own configuration, with your login; not publishing it"; },
       home_.str()},
      {"a loop",
       [&] {
         fs::create_directories(Public() / "sub");
         fs::create_directory_symlink("..", Public() / "sub" / "up");
       },
       [] { return std::string("public/sub/up leads back to public \\(a loop\\); not publishing it"); }},
      {"a link to nothing", [&] { fs::create_symlink("gone.html", Public() / "old.html"); },
       [] { return std::string("public/old\\.html: no such file or directory"); }},
      {"a FIFO", [&] { ::mkfifo((Public() / "pipe").c_str(), 0600); },
       [] { return std::string("public/pipe is a FIFO, not a file or directory; not publishing it"); }},
      {"a socket", [&] { ASSERT_TRUE(MakeUnixSocket((Public() / "sock").string())); },
       [] { return std::string("public/sock is a socket, not a file or directory; not publishing it"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(Public());
    WriteText(Public() / "index.html", "<h1>blog</h1>\n");
    c.make();
    Project(c.public_dir);
    const std::size_t before = Requests();
    RunResult r = Velmora({"deploy"});
    EXPECT_EQ(r.out, "🌎 Deploying blog (" + id_ + ")...\n🚚 Packing data...\n❌ An internal error occurred (ra)\n" +
                         "❌ Error pinning \"" + c.public_dir + "\"\n");
    EXPECT_TRUE(std::regex_match(r.err, std::regex("velmora: " + c.said() + "\n"))) << r.err;
    EXPECT_EQ(r.status, 1);
    ExpectNothingUploaded(before);
  }
}

// Permission bits bind a user, not root: the run is unprivileged.
TEST_P(HostileTree, UnreadableEntriesAreNamedWithTheReason) {
  for (const char* entry : {"secret.txt", "private"}) {
    SCOPED_TRACE(entry);
    fs::remove_all(Public());
    WriteText(Public() / "index.html", "<h1>blog</h1>\n");
    WriteText(Public() / "private" / "draft.html", "<p>draft</p>\n");
    WriteText(Public() / "secret.txt", "s");
    HandToNobody(home_.path());
    HandToNobody(work_.path());
    fs::permissions(Public() / entry, fs::perms::none);
    const std::size_t before = Requests();
    RunResult r = RunVelmora({.args = {"deploy"}, .input = "", .cwd = work_.str(), .env = env_, .unprivileged = true});
    fs::permissions(Public() / entry, fs::perms::owner_all);
    EXPECT_EQ(r.out, "🌎 Deploying blog (" + id_ +
                         ")...\n🚚 Packing data...\n❌ An internal error occurred (ra)\n❌ Error pinning \"public\"\n");
    EXPECT_EQ(r.err, "velmora: public/" + std::string(entry) + ": permission denied\n");
    EXPECT_EQ(r.status, 1);
    ExpectNothingUploaded(before);
  }
}

// Links to a file and to a directory inside the folder (a shared assets
// folder) are published as what they name: the root is that of the same
// tree with copies in their place.
TEST_P(HostileTree, LinksInsideAreFollowed) {
  WriteText(Public() / "shared" / "assets" / "logo.svg", "<svg/>\n");
  fs::create_directories(Public() / "docs");
  fs::create_directory_symlink("../shared/assets", Public() / "docs" / "assets");
  fs::create_symlink("index.html", Public() / "home.html");
  TempDir copy;
  fs::copy(Public(), copy.path() / "public", fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  fs::remove(copy.path() / "public" / "docs" / "assets");
  fs::remove(copy.path() / "public" / "home.html");
  fs::copy(Public() / "shared" / "assets", copy.path() / "public" / "docs" / "assets", fs::copy_options::recursive);
  fs::copy(Public() / "index.html", copy.path() / "public" / "home.html");
  RunResult expected = Velmora({"pin", "--dry-run", "--cid-only", (copy.path() / "public").string()});
  ASSERT_EQ(expected.status, 0) << expected.err;

  RunResult r = Velmora({"deploy"});
  const std::string cid = RootCid(r.out);
  EXPECT_EQ(cid + "\n", expected.out);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(backend_->SiteRoot(user_, id_), cid);
}

// A FIFO or a device named on the command line is read as the stream it is:
// the user named it.
TEST_P(HostileTree, ASpecialFileNamedOnTheCommandLineIsRead) {
  RunResult r = RunVelmora({.args = {"pin", "/dev/stdin"}, .input = "piped bytes\n", .cwd = work_.str(), .env = env_});
  EXPECT_EQ(r.out, "🚚 Packing data...\n🚚 Root CID generated " + RootCid(r.out) +
                       "\n🚚 Uploading data...\n🚚 Uploaded to Velmora!\n");
  EXPECT_EQ(r.status, 0) << r.err;
  WriteText(work_.path() / "stdin", "piped bytes\n");
  EXPECT_EQ(Velmora({"pin", "--dry-run", "--cid-only", "stdin"}).out, RootCid(r.out) + "\n");
}

}  // namespace
}  // namespace velmora::testing
