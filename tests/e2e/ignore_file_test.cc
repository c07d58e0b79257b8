// .velmoraignore as a user writes it: the entries its patterns name are left
// out of the DAG, and so is the file itself, so that the root CID is that of
// the same tree with those entries removed; without the file every CID
// stays what it was. For `deploy`, a file beside velmora.config.json applies
// too (builds often wipe their output folder), before the public
// directory's own.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/sites_fixture.h"

namespace velmora::testing {
namespace {

namespace fs = std::filesystem;

// The empty directory's root, as the import's settings give it.
const std::string kEmptyDirectory = "bafybeiczsscdsbs7ffqz55asqdf3smv6klcw3gofszvwlyarci47bgf354";

// A site's build output with a bit of everything.
void WriteSite(const fs::path& dir) {
  for (const char* file : {"index.html", "app.js", "app.js.map", "vendor.js.map", "drafts/post.md", "docs/guide.md",
                           "docs/old/guide.tmp", "docs/a/b/c.tmp", "secret/key.txt", "a/secret/x.txt", "top.txt",
                           "sub/top.txt", ".env"}) {
    WriteText(dir / file, std::string("bytes of ") + file + "\n");
  }
}

class IgnoreFile : public OnBothTest {
 protected:
  // The root CID of `dir` as `pin --dry-run --cid-only` gives it.
  std::string CidOf(const fs::path& dir) {
    RunResult r = Velmora({"pin", "--dry-run", "--cid-only", TargetPath(dir)});
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
  }

  // The root CID of a copy of the site without `removed` (and without any
  // ignore file).
  std::string CidWithout(const std::vector<std::string>& removed) {
    TempDir copy;
    WriteSite(copy.path() / "site");
    for (const std::string& path : removed) fs::remove_all(copy.path() / "site" / path);
    return CidOf(copy.path() / "site");
  }
};
VELMORA_ON_BOTH_BACKENDS(IgnoreFile);

TEST_P(IgnoreFile, PatternsLeaveOutWhatTheyName) {
  if (GetParam() == BackendKind::kService) GTEST_SKIP() << "a dry run asks no service";
  struct Case {
    const char* text;
    std::vector<std::string> removed;
  };
  const Case cases[] = {
      {"*.map\n", {"app.js.map", "vendor.js.map"}},
      {"*.map\n!app.js.map\n", {"vendor.js.map"}},
      {"/top.txt\n", {"top.txt"}},
      {"drafts/\n", {"drafts"}},
      {"**/secret/**\n", {"secret/key.txt", "a/secret/x.txt"}},
      {"docs/**/*.tmp\n", {"docs/old/guide.tmp", "docs/a/b/c.tmp"}},
      {"# local settings\n\n.env\r\n", {".env"}},
      {"*\n!index.html\n",
       {"app.js", "app.js.map", "vendor.js.map", "drafts", "docs", "secret", "a", "top.txt", "sub", ".env"}},
      {"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TempDir tree;
    WriteSite(tree.path() / "site");
    WriteText(tree.path() / "site" / ".velmoraignore", c.text);
    RunResult r = Velmora({"pin", "--dry-run", "--cid-only", TargetPath(tree.path() / "site")});
    EXPECT_EQ(r.out, CidWithout(c.removed));
    EXPECT_EQ(r.status, 0) << r.err;
  }
}

// Without an ignore file nothing is left out; an empty one leaves out only
// itself.
TEST_P(IgnoreFile, WithoutTheFileTheCidIsWhatItWas) {
  if (GetParam() == BackendKind::kService) GTEST_SKIP() << "a dry run asks no service";
  fs::create_directories(work_.path() / "empty");
  EXPECT_EQ(CidOf(work_.path() / "empty"), kEmptyDirectory + "\n");
  WriteText(work_.path() / "empty" / ".velmoraignore", "");
  EXPECT_EQ(CidOf(work_.path() / "empty"), kEmptyDirectory + "\n");
  // Below the top, a file of that name is an entry like any other.
  WriteText(work_.path() / "nested" / "sub" / ".velmoraignore", "*\n");
  EXPECT_NE(CidOf(work_.path() / "nested"), CidOf(work_.path() / "empty"));
}

TEST_P(IgnoreFile, AnIgnoreFileThatCannotBeReadStopsThePacking) {
  if (GetParam() == BackendKind::kService) GTEST_SKIP() << "a dry run asks no service";
  WriteSite(work_.path() / "site");
  fs::create_directories(work_.path() / "site" / ".velmoraignore");
  RunResult r = Velmora({"pin", "--dry-run", "site"});
  EXPECT_EQ(r.out, "🚚 Packing data...\n❌ An internal error occurred (ra)\n");
  EXPECT_EQ(r.err, "velmora: site/.velmoraignore: is a directory\n");
  EXPECT_EQ(r.status, 1);
}

// The project's file and the public directory's both apply, the project's
// first: the public directory's re-includes what the project's left out.
TEST_P(IgnoreFile, DeployReadsTheProjectsFileAndThePublicDirectorysOwn) {
  LogIn();
  const std::string id = backend_->AddSite(user_, {.id = "s1", .site = "blog", .cid = ""});
  WriteText(ProjectFile(), R"({"id":")" + id + R"(","site":"blog","public":"public"})");
  WriteSite(work_.path() / "public");
  WriteText(work_.path() / ".velmoraignore", "*.map\ndrafts/\n.env\n");
  WriteText(work_.path() / "public" / ".velmoraignore", "!app.js.map\n");
  const std::string expected = CidWithout({"vendor.js.map", "drafts", ".env"});

  RunResult dry = Velmora({"deploy", "--dry-run"});
  EXPECT_EQ(dry.out, "🚚 Packing data...\n"
                     "24 a/secret/x.txt\n"
                     "16 app.js\n"
                     "20 app.js.map\n"
                     "24 docs/a/b/c.tmp\n"
                     "23 docs/guide.md\n"
                     "28 docs/old/guide.tmp\n"
                     "20 index.html\n"
                     "24 secret/key.txt\n"
                     "21 sub/top.txt\n"
                     "17 top.txt\n"
                     "🚚 10 files, 217 bytes\n"
                     "🚚 Root CID generated " + expected.substr(0, expected.size() - 1) + "\n"
                     "🚚 Dry run: nothing uploaded\n");
  EXPECT_EQ(dry.err, "");

  RunResult r = Velmora({"deploy"});
  EXPECT_EQ(RootCid(r.out) + "\n", expected);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(backend_->SiteRoot(user_, id) + "\n", expected);
}

}  // namespace
}  // namespace velmora::testing
