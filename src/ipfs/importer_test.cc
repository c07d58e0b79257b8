/*
 * Tests that importing a file or a directory tree into a BlockStore gives fixed root CIDs and the
 * expected DAG shape. Each test builds files under a TempTree, calls ImportRoot and reads nodes
 * back through Node and the store's Get and Size. A single file comes back under a one-link
 * wrapping directory, while a directory is its own root. The checks cover chunk borders at kMiB,
 * cumulative link sizes, bytewise entry order and deduplication of equal content. They also check
 * that neither creation order nor thread count changes the root.
 */
#include "ipfs/importer.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ipfs/import_test_util.h"
#include "ipfs/unixfs.h"

namespace velmora::ipfs {
namespace {

using testing::ImportRoot;
using testing::Node;
using testing::TempTree;

// The chunk length these tests expect: a file of kMiB + 1 bytes gives two leaves, one of kMiB
// bytes and one of 1 byte.
constexpr std::uint64_t kMiB = 1048576;

// Link names in the order the node stores them, so comparing them also checks the sort.
std::vector<std::string> Names(const PbNode& node) {
  std::vector<std::string> names;
  for (const Link& l : node.links) names.push_back(l.name);
  return names;
}

// An empty directory gets no wrapper: the root CID is the directory node itself, and its stored
// block is compared byte for byte.
TEST(ImporterTest, EmptyDirectoryIsItsOwnRoot) {
  TempTree tree;
  const auto dir = tree.Dir("site");
  BlockStore store;
  auto root = ImportRoot(dir, &store);
  ASSERT_TRUE(root.ok()) << root.error().message();
  EXPECT_EQ(root->String(), "bafybeiczsscdsbs7ffqz55asqdf3smv6klcw3gofszvwlyarci47bgf354");
  EXPECT_EQ(*store.Get(*root), std::string("\x0a\x02\x08\x01", 4));
}

// A lone file is wrapped in a directory whose single link carries the file's name; an empty file
// still gets a leaf block, stored with no bytes.
TEST(ImporterTest, EmptyFileIsWrapped) {
  TempTree tree;
  const auto file = tree.File("a.txt", "");
  BlockStore store;
  auto root = ImportRoot(file, &store);
  ASSERT_TRUE(root.ok());
  EXPECT_EQ(root->String(), "bafybeic7sv7fyq7xngncwsjatdnsqpa7rtfy2gug6frxarlhlcmkryad54");
  const PbNode wrapper = Node(store, *root);
  ASSERT_EQ(wrapper.links.size(), 1u);
  EXPECT_EQ(wrapper.links[0].name, "a.txt");
  // An empty leaf adds nothing to the link's Tsize.
  EXPECT_EQ(wrapper.links[0].tsize, 0u);
  EXPECT_EQ(wrapper.links[0].cid.String(), "bafkreihdwdcefgh4dqkjv67uzcmw7ojee6xedzdetojuzjevtenxquvyku");
  EXPECT_EQ(*store.Get(wrapper.links[0].cid), "");
}

TEST(ImporterTest, OneByteOverAChunk) {
  TempTree tree;
  const auto file = tree.File("z.bin", std::string(kMiB + 1, '\0'));
  BlockStore store;
  auto root = ImportRoot(file, &store);
  ASSERT_TRUE(root.ok());
  EXPECT_EQ(root->String(), "bafybeiahfwjdsxlsavuvmmbcx52jq7hqijhh7qyhkweoysqgwk5sry23le");
  const Link file_link = Node(store, *root).links.at(0);
  EXPECT_EQ(file_link.cid.String(), "bafybeihd4yzq7n5umhjngdum4r6k2to7egxfkf2jz6thvwzf6djus22cmq");
  // Tsize is the file node's encoded length plus the bytes of its leaves: 104 + 1048576 + 1 =
  // 1048681.
  EXPECT_EQ(file_link.tsize, 1048681u);
  EXPECT_EQ(*store.Size(file_link.cid), 104u);
  const PbNode file_node = Node(store, file_link.cid);
  ASSERT_EQ(file_node.links.size(), 2u);
  EXPECT_EQ(file_node.data, std::string("\x08\x02\x18\x81\x80\x40\x20\x80\x80\x40\x20\x01", 12));
  // Links follow file order: the full chunk comes first and the one-byte rest second.
  EXPECT_EQ(*store.Get(file_node.links[1].cid), std::string(1, '\0'));
  EXPECT_EQ(*store.Get(file_node.links[0].cid), std::string(kMiB, '\0'));
}

TEST(ImporterTest, WholeChunksMakeNoEmptyLeaf) {
  // Each size is paired with the number of leaves it should split into; a file that fits one chunk
  // is linked as a single raw leaf with no file node above it.
  const struct {
    std::uint64_t size;
    std::size_t leaves;  // 1: the file is its leaf
  } cases[] = {{kMiB, 1}, {2 * kMiB, 2}, {3 * kMiB - 1, 3}, {1, 1}};
  for (const auto& c : cases) {
    TempTree tree;
    std::string content(c.size, 'x');
    // Every 4096th byte holds its chunk number, so the chunks of one file differ and a leaf read
    // back in the wrong place fails the content check.
    for (std::size_t i = 0; i < content.size(); i += 4096) content[i] = static_cast<char>(i / kMiB);
    const auto file = tree.File("f", content);
    BlockStore store;
    auto root = ImportRoot(file, &store);
    ASSERT_TRUE(root.ok());
    const Link link = Node(store, *root).links.at(0);
    // Single-leaf files: the wrapper links straight to a raw block whose Tsize equals the file
    // size.
    if (c.leaves == 1) {
      EXPECT_EQ(link.cid.codec(), kCodecRaw) << c.size;
      EXPECT_EQ(link.tsize, c.size);
      continue;
    }
    const PbNode node = Node(store, link.cid);
    ASSERT_EQ(node.links.size(), c.leaves) << c.size;
    auto data = DecodeUnixfs(node.data);
    ASSERT_TRUE(data.ok());
    EXPECT_EQ(data->type, UnixfsType::kFile);
    EXPECT_EQ(data->filesize, c.size);
    std::uint64_t offset = 0;
    for (std::size_t i = 0; i < node.links.size(); ++i) {
      // Each leaf is a full chunk except the last. For 3 * kMiB - 1 the sizes are kMiB, kMiB and
      // kMiB - 1, and 2 * kMiB gives two full leaves with no empty third.
      const std::uint64_t want = std::min<std::uint64_t>(kMiB, c.size - offset);
      EXPECT_EQ(data->blocksizes.at(i), want);
      EXPECT_EQ(node.links[i].name, "");
      EXPECT_EQ(node.links[i].tsize, want);
      EXPECT_EQ(*store.Get(node.links[i].cid), content.substr(offset, want));
      offset += want;
    }
  }
}

// Names sort by bytes, not by case: '.' before 'B', 'B' before 'a', and "a" before "a.txt" because
// it is a prefix. Dot files and empty directories are kept.
TEST(ImporterTest, EntriesSortedBytewiseHiddenAndEmptyIncluded) {
  TempTree tree;
  tree.File("d/a.txt", "1");
  tree.File("d/B.txt", "2");
  tree.File("d/a", "3");
  tree.File("d/.env", "SECRET=1");
  tree.Dir("d/empty");
  BlockStore store;
  auto root = ImportRoot(tree.Path("d"), &store);
  ASSERT_TRUE(root.ok());
  const PbNode dir = Node(store, *root);
  EXPECT_EQ(Names(dir), (std::vector<std::string>{".env", "B.txt", "a", "a.txt", "empty"}));
  EXPECT_EQ(dir.data, DirectoryData());
  // This empty directory has the same CID as the empty directory imported on its own in the first
  // test.
  EXPECT_EQ(dir.links[4].cid.String(), "bafybeiczsscdsbs7ffqz55asqdf3smv6klcw3gofszvwlyarci47bgf354");
  EXPECT_EQ(*store.Get(dir.links[0].cid), "SECRET=1");
}

TEST(ImporterTest, CumulativeSizesOfNestedDirectories) {
  TempTree tree;
  tree.File("top/sub/x", "hi");
  tree.File("top/y", "there");
  BlockStore store;
  auto root = ImportRoot(tree.Path("top"), &store);
  ASSERT_TRUE(root.ok());
  const PbNode top = Node(store, *root);
  ASSERT_EQ(Names(top), (std::vector<std::string>{"sub", "y"}));
  const Cid sub = top.links[0].cid;
  // A directory link's Tsize is the directory block's length plus everything below it, here the
  // two bytes of "hi".
  EXPECT_EQ(top.links[0].tsize, *store.Size(sub) + 2);
  // A raw leaf's Tsize is just its length.
  EXPECT_EQ(top.links[1].tsize, 5u);
  EXPECT_EQ(Node(store, sub).links.at(0).cid, Cid::Sum(kCodecRaw, "hi"));
}

TEST(ImporterTest, DuplicateContentIsStoredOnce) {
  TempTree tree;
  const std::string content(kMiB + 10, 'q');
  tree.File("d/one", content);
  tree.File("d/two", content);
  BlockStore store;
  auto root = ImportRoot(tree.Path("d"), &store);
  ASSERT_TRUE(root.ok());
  const PbNode dir = Node(store, *root);
  ASSERT_EQ(dir.links.size(), 2u);
  // Equal content gives equal CIDs, so both names link to one file node and its leaves are stored
  // once.
  EXPECT_EQ(dir.links[0].cid, dir.links[1].cid);
  // wrapping directory, directory, file node, two leaves
  EXPECT_EQ(store.size(), 5u);
}

// The same files are created in reverse order, and one import runs on a single thread; both
// imports must give the same root and the same number of blocks.
TEST(ImporterTest, SameTreeInAnotherOrderGivesTheSameRoot) {
  const std::vector<std::pair<std::string, std::string>> files = {
      {"s/index.html", "<html>"}, {"s/css/a.css", "a{}"}, {"s/css/b.css", "b{}"},
      {"s/img/x.bin", std::string(kMiB + 3, 'x')}, {"s/.well-known/k", "k"}, {"s/z", ""}};
  TempTree first;
  TempTree second;
  for (const auto& f : files) first.File(f.first, f.second);
  first.Dir("s/void");
  second.Dir("s/void");
  for (auto it = files.rbegin(); it != files.rend(); ++it) second.File(it->first, it->second);
  BlockStore a;
  BlockStore b;
  auto root_a = ImportRoot(first.Path("s"), &a);
  // The third argument is the thread count, as in the next test.
  auto root_b = ImportRoot(second.Path("s"), &b, 1);
  ASSERT_TRUE(root_a.ok());
  ASSERT_TRUE(root_b.ok());
  EXPECT_EQ(*root_a, *root_b);
  EXPECT_EQ(a.size(), b.size());
}

TEST(ImporterTest, ThreadCountDoesNotChangeTheDag) {
  TempTree tree;
  for (int i = 0; i < 40; ++i) {
    // Sizes grow by 37 KiB plus one byte per file, from 0 up to 1477671 bytes for i = 39, so some
    // files span two chunks; the files are spread over five subdirectories.
    std::string content(static_cast<std::size_t>(i) * 37 * 1024 + i, static_cast<char>('a' + i % 26));
    tree.File("t/d" + std::to_string(i % 5) + "/f" + std::to_string(i), content);
  }
  // Five full chunks and a 17-byte rest make six leaves.
  tree.File("t/big", std::string(5 * kMiB + 17, 'b'));
  std::vector<std::string> roots;
  // The same tree is imported with 1, 2 and 7 threads, and all three roots must match.
  for (unsigned threads : {1u, 2u, 7u}) {
    BlockStore store;
    auto root = ImportRoot(tree.Path("t"), &store, threads);
    ASSERT_TRUE(root.ok());
    roots.push_back(root->String());
  }
  EXPECT_EQ(roots[0], roots[1]);
  EXPECT_EQ(roots[0], roots[2]);
}

}  // namespace
}  // namespace velmora::ipfs
