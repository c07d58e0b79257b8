// Links, special files, unreadable entries and unrepeatable sources (a
// pipe), as POSIX systems make them, and the rules that keep an import to
// what its owner meant to publish.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ipfs/import_test_util.h"
#include "ipfs/importer.h"

namespace velmora::ipfs {
namespace {

namespace fs = std::filesystem;
using testing::ImportRoot;
using testing::Node;
using testing::TempTree;

// Imports tree/d under `rules` and returns the root or the error.
base::Result<Cid> ImportD(const TempTree& tree, ImportRules rules = {}) {
  BlockStore store;
  return ImportRoot(tree.Path("d"), &store, 0, std::move(rules));
}

std::string Real(const fs::path& p) { return fs::canonical(p).string(); }

TEST(ImporterLinksTest, LinksInsideAreFollowedAsWhatTheyName) {
  // The same tree with links in place of copies gives the same root.
  TempTree copies;
  copies.File("d/target.txt", "linked bytes");
  copies.File("d/alias.txt", "linked bytes");
  copies.File("d/assets/logo.png", "png");
  copies.File("d/site/assets/logo.png", "png");
  TempTree links;
  links.File("d/target.txt", "linked bytes");
  links.File("d/assets/logo.png", "png");
  links.Dir("d/site");
  fs::create_symlink("target.txt", links.Path("d/alias.txt"));
  fs::create_directory_symlink("../assets", links.Path("d/site/assets"));
  auto want = ImportD(copies);
  auto got = ImportD(links);
  ASSERT_TRUE(want.ok()) << want.error().message();
  ASSERT_TRUE(got.ok()) << got.error().message();
  EXPECT_EQ(*got, *want);
}

TEST(ImporterLinksTest, TopLevelLinkIsFollowedWhereverItLeads) {
  TempTree tree;
  tree.File("real/a", "a");
  fs::create_directory_symlink(tree.Path("real"), tree.Path("alias"));
  BlockStore by_link;
  BlockStore direct;
  auto via_link = ImportRoot(tree.Path("alias"), &by_link);
  auto via_dir = ImportRoot(tree.Path("real"), &direct);
  ASSERT_TRUE(via_link.ok());
  ASSERT_TRUE(via_dir.ok());
  EXPECT_EQ(*via_link, *via_dir);
}

// Each hostile entry fails the import with one error that names it and why,
// as the rules name the item ("site"). Where two entries are at fault, the
// one the listing gives first is named.
TEST(ImporterLinksTest, HostileEntriesAreRefusedByName) {
  using Errors = std::vector<std::string>;
  const struct {
    const char* what;
    void (*make)(const TempTree&);
    Errors (*errors)(const TempTree&);
  } cases[] = {
      {"absolute link out",
       [](const TempTree& t) {
         t.File("outside/creds.json", "token");
         fs::create_symlink(t.Path("outside/creds.json"), t.Path("d/creds.txt"));
       },
       [](const TempTree& t) -> Errors {
         return {"site/creds.txt links outside site (to " + Real(t.Path("outside/creds.json")) + "); not publishing it"};
       }},
      {"relative link out",
       [](const TempTree& t) {
         t.File("outside/x", "x");
         fs::create_symlink("../../outside/x", t.Path("d/sub/x"));
       },
       [](const TempTree& t) -> Errors {
         return {"site/sub/x links outside site (to " + Real(t.Path("outside/x")) + "); not publishing it"};
       }},
      {"a chain of links that ends outside",
       [](const TempTree& t) {
         t.File("outside/x", "x");
         fs::create_symlink(t.Path("outside/x"), t.Path("d/hop2"));
         fs::create_symlink("hop2", t.Path("d/hop1"));
       },
       [](const TempTree& t) -> Errors {
         return {"site/hop1 links outside site (to " + Real(t.Path("outside/x")) + "); not publishing it"};
       }},
      {"link to /proc",
       [](const TempTree& t) { fs::create_symlink("/proc/self/environ", t.Path("d/env.txt")); },
       [](const TempTree&) -> Errors {
         return {"site/env.txt links outside site (to " + Real("/proc/self/environ") + "); not publishing it"};
       }},
      {"directory link out",
       [](const TempTree& t) {
         t.File("elsewhere/x", "x");
         fs::create_directory_symlink(t.Path("elsewhere"), t.Path("d/sub/dirlink"));
       },
       [](const TempTree& t) -> Errors {
         return {"site/sub/dirlink links outside site (to " + Real(t.Path("elsewhere")) + "); not publishing it"};
       }},
      {"loop to the top", [](const TempTree& t) { fs::create_directory_symlink("..", t.Path("d/sub/up")); },
       [](const TempTree&) -> Errors { return {"site/sub/up leads back to site (a loop); not publishing it"}; }},
      {"loop through a sibling",
       [](const TempTree& t) {
         t.Dir("d/b");
         fs::create_directory_symlink("../b", t.Path("d/sub/to-b"));
         fs::create_directory_symlink("../sub", t.Path("d/b/to-sub"));
       },
       [](const TempTree&) -> Errors {
         return {"site/sub/to-b/to-sub leads back to site/sub (a loop); not publishing it",
                 "site/b/to-sub/to-b leads back to site/b (a loop); not publishing it"};
       }},
      {"broken link", [](const TempTree& t) { fs::create_symlink(t.Path("missing"), t.Path("d/sub/broken")); },
       [](const TempTree&) -> Errors { return {"site/sub/broken: no such file or directory"}; }},
      {"links that lead to each other",
       [](const TempTree& t) {
         fs::create_symlink("b", t.Path("d/a"));
         fs::create_symlink("a", t.Path("d/b"));
       },
       [](const TempTree&) -> Errors {
         return {"site/a: too many levels of symbolic links", "site/b: too many levels of symbolic links"};
       }},
      {"FIFO", [](const TempTree& t) { ::mkfifo(t.Path("d/sub/pipe").c_str(), 0600); },
       [](const TempTree&) -> Errors { return {"site/sub/pipe is a FIFO, not a file or directory; not publishing it"}; }},
      {"link to a FIFO inside",
       [](const TempTree& t) {
         ::mkfifo(t.Path("d/pipe").c_str(), 0600);
         fs::create_symlink("pipe", t.Path("d/alias"));
       },
       [](const TempTree&) -> Errors {
         return {"site/alias is a FIFO, not a file or directory; not publishing it",
                 "site/pipe is a FIFO, not a file or directory; not publishing it"};
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempTree tree;
    tree.File("d/a.txt", "a");
    tree.Dir("d/sub");
    c.make(tree);
    ImportRules rules;
    rules.shown = "site";
    auto root = ImportD(tree, rules);
    ASSERT_FALSE(root.ok());
    EXPECT_THAT(c.errors(tree), ::testing::Contains(root.error().message()));
  }
}

TEST(ImporterLinksTest, UnreadableEntriesAreNamedWithTheSystemsReason) {
  if (::geteuid() == 0) GTEST_SKIP() << "permission bits do not stop root";
  for (const char* entry : {"d/secret", "d/locked"}) {
    SCOPED_TRACE(entry);
    TempTree tree;
    tree.File("d/secret", "s");
    tree.File("d/locked/inside", "i");
    fs::permissions(tree.Path(entry), fs::perms::none);
    auto root = ImportD(tree);
    fs::permissions(tree.Path(entry), fs::perms::owner_all);
    ASSERT_FALSE(root.ok());
    EXPECT_EQ(root.error().message(), std::string(entry) + ": permission denied");
  }
}

// What the rules leave out is not looked at: an ignored link out, FIFO or
// forbidden folder fails nothing, and the root is that of the tree without
// them.
TEST(ImporterRulesTest, IgnoredEntriesAreLeftOutBeforeAnyCheck) {
  TempTree plain;
  plain.File("d/index.html", "hi");
  plain.Dir("d/empty");
  TempTree busy;
  busy.File("d/index.html", "hi");
  busy.Dir("d/empty");
  busy.File("d/conf/creds.json", "token");
  ::mkfifo(busy.Path("d/pipe").c_str(), 0600);
  fs::create_symlink("/etc/passwd", busy.Path("d/pw"));
  busy.File("d/empty/notes.md", "n");
  std::vector<std::pair<std::string, bool>> asked;
  ImportRules rules;
  rules.ignored = [&asked](const std::string& path, bool directory) {
    asked.emplace_back(path, directory);
    return path == "conf" || path == "pipe" || path == "pw" || path == "empty/notes.md";
  };
  rules.forbidden = Real(busy.Path("d/conf"));
  rules.forbidden_why = "is forbidden";
  auto got = ImportD(busy, rules);
  auto want = ImportD(plain);
  ASSERT_TRUE(got.ok()) << got.error().message();
  ASSERT_TRUE(want.ok());
  EXPECT_EQ(*got, *want);
  // A link is asked about as itself, a directory as a directory.
  EXPECT_THAT(asked, ::testing::IsSupersetOf({std::pair<std::string, bool>{"pw", false},
                                              std::pair<std::string, bool>{"conf", true},
                                              std::pair<std::string, bool>{"empty", true},
                                              std::pair<std::string, bool>{"empty/notes.md", false}}));
}

TEST(ImporterRulesTest, TheForbiddenFolderIsRefusedInsideAndAsTheItem) {
  TempTree tree;
  tree.File("d/.velmora/creds.json", "token");
  ImportRules rules;
  rules.shown = "home";
  rules.forbidden = Real(tree.Path("d/.velmora"));
  rules.forbidden_why = "is velmora's own configuration";
  auto inside = ImportD(tree, rules);
  ASSERT_FALSE(inside.ok());
  EXPECT_EQ(inside.error().message(), "home/.velmora is velmora's own configuration; not publishing it");

  // A link to it, from a folder that does not hold it, is refused as
  // leading outside before anything else.
  TempTree other;
  other.Dir("d");
  fs::create_directory_symlink(tree.Path("d/.velmora"), other.Path("d/conf"));
  EXPECT_FALSE(ImportD(other, rules).ok());

  BlockStore store;
  auto item = ImportRoot(tree.Path("d/.velmora/creds.json"), &store, 0, rules);
  ASSERT_FALSE(item.ok());
  EXPECT_EQ(item.error().message(), "home is velmora's own configuration; not publishing it");
}

TEST(ImporterRulesTest, EachDirectoryAndFileTakenInIsTold) {
  TempTree tree;
  tree.File("d/a.txt", "abc");
  tree.File("d/sub/b.bin", std::string(1048577, 'b'));
  tree.Dir("d/sub/empty");
  std::vector<std::string> told;
  ImportRules rules;
  rules.imported = [&told](const std::string& path, bool directory, std::uint64_t size) {
    told.push_back(path + (directory ? "/" : "") + " " + std::to_string(size));
  };
  ASSERT_TRUE(ImportD(tree, rules).ok());
  EXPECT_THAT(told, ::testing::UnorderedElementsAre("a.txt 3", "sub/ 0", "sub/b.bin 1048577", "sub/empty/ 0"));
}

TEST(ImporterSourcesTest, PipeLeavesAreHeldAsBytes) {
  TempTree tree;
  const std::string content(1048576 + 4321, 'p');
  const auto fifo = tree.Path("p");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::thread writer([&] { std::ofstream(fifo, std::ios::binary) << content; });
  BlockStore store;
  auto root = ImportRoot(fifo, &store);
  writer.join();
  ASSERT_TRUE(root.ok());
  fs::remove(fifo);

  TempTree regular;
  BlockStore expected;
  auto want = ImportRoot(regular.File("p", content), &expected);
  ASSERT_TRUE(want.ok());
  EXPECT_EQ(*root, *want);
  const PbNode file = Node(store, Node(store, *root).links.at(0).cid);
  ASSERT_EQ(file.links.size(), 2u);
  EXPECT_EQ(*store.Get(file.links[1].cid), std::string(4321, 'p'));
}

}  // namespace
}  // namespace velmora::ipfs
