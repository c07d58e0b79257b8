// Links, unreadable entries and unrepeatable sources (a pipe), as POSIX
// systems make them.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "ipfs/import_test_util.h"
#include "ipfs/importer.h"

namespace velmora::ipfs {
namespace {

using testing::ImportRoot;
using testing::Node;
using testing::TempTree;

TEST(ImporterLinksTest, LinkToAFileIsReadAsItsContent) {
  TempTree tree;
  tree.File("target.txt", "linked bytes");
  tree.Dir("d");
  std::filesystem::create_symlink(tree.Path("target.txt"), tree.Path("d/link"));
  BlockStore store;
  auto root = ImportRoot(tree.Path("d"), &store);
  ASSERT_TRUE(root.ok());
  const PbNode dir = Node(store, *root);
  ASSERT_EQ(dir.links.size(), 1u);
  EXPECT_EQ(dir.links[0].name, "link");
  EXPECT_EQ(dir.links[0].cid, Cid::Sum(kCodecRaw, "linked bytes"));
}

TEST(ImporterLinksTest, TopLevelLinkToADirectoryIsADirectory) {
  TempTree tree;
  tree.File("real/a", "a");
  std::filesystem::create_directory_symlink(tree.Path("real"), tree.Path("alias"));
  BlockStore by_link;
  BlockStore direct;
  auto via_link = ImportRoot(tree.Path("alias"), &by_link);
  auto via_dir = ImportRoot(tree.Path("real"), &direct);
  ASSERT_TRUE(via_link.ok());
  ASSERT_TRUE(via_dir.ok());
  EXPECT_EQ(*via_link, *via_dir);
}

TEST(ImporterLinksTest, FailuresBelowTheTopFailTheImport) {
  const struct {
    const char* what;
    void (*make)(const TempTree&);
  } cases[] = {
      {"link to a directory",
       [](const TempTree& t) {
         t.File("elsewhere/x", "x");
         std::filesystem::create_directory_symlink(t.Path("elsewhere"), t.Path("d/sub/dirlink"));
       }},
      {"broken link",
       [](const TempTree& t) { std::filesystem::create_symlink(t.Path("missing"), t.Path("d/sub/broken")); }},
  };
  for (const auto& c : cases) {
    TempTree tree;
    tree.File("d/a.txt", "a");
    tree.Dir("d/sub");
    c.make(tree);
    BlockStore store;
    EXPECT_FALSE(ImportRoot(tree.Path("d"), &store).ok()) << c.what;
  }
}

TEST(ImporterLinksTest, UnreadableFileFailsTheImport) {
  if (::geteuid() == 0) GTEST_SKIP() << "permission bits do not stop root";
  TempTree tree;
  const auto file = tree.File("d/secret", "s");
  std::filesystem::permissions(file, std::filesystem::perms::none);
  BlockStore store;
  EXPECT_FALSE(ImportRoot(tree.Path("d"), &store).ok());
  std::filesystem::permissions(file, std::filesystem::perms::owner_all);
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
  std::filesystem::remove(fifo);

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
