// The read side on trees made by the importer: files read whole and by
// ranges, plain and sharded directories resolved and listed.
#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ipfs/dag_pb.h"
#include "ipfs/file_reader.h"
#include "ipfs/import_test_util.h"
#include "ipfs/unixfs_dir.h"

namespace velmora::ipfs {
namespace {

using testing::ImportRoot;
using testing::TempTree;

// The chunk length, as in the importer tests; the large file's leaves are this long.
constexpr std::uint64_t kMiB = 1048576;
// A quarter of kMiB, so each chunk carries four marks at different offsets.
constexpr std::uint64_t kMarkEvery = 262144;

// The byte at `offset` of the marked file: zeros, with the eight bytes of
// each multiple of kMarkEvery holding that offset (little-endian), so every
// chunk differs from every other.
char MarkedByte(std::uint64_t offset) {
  // For example, offset 262146 gives mark 262144 and at 2, so the byte is (262144 >> 16) & 0xff =
  // 4. Offsets 0 to 7 are zero because their mark is 0.
  const std::uint64_t mark = offset - offset % kMarkEvery;
  const std::uint64_t at = offset - mark;
  return at < 8 ? static_cast<char>((mark >> (8 * at)) & 0xff) : '\0';
}

std::filesystem::path MarkedFile(const TempTree& tree, const std::string& name, std::uint64_t size) {
  // Only the eight mark bytes of each kMarkEvery are written below; everything else is left as
  // SparseFile makes it, and MarkedByte expects those bytes to be zero.
  const auto path = tree.SparseFile(name, size);
  std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
  for (std::uint64_t mark = 0; mark < size; mark += kMarkEvery) {
    out.seekp(static_cast<std::streamoff>(mark));
    // The last mark stops at `size` when fewer than eight bytes remain.
    for (std::uint64_t i = 0; i < 8 && mark + i < size; ++i) out.put(MarkedByte(mark + i));
  }
  return path;
}

// The file node under the wrapping directory `root`.
UnixfsNode WrappedFile(const BlockStore& store, const Cid& root, const std::string& name) {
  auto node = ResolvePath(store, root, {name});
  EXPECT_TRUE(node.ok()) << (node.ok() ? "" : node.error().message());
  // On failure an empty node is returned so the caller can go on after the EXPECT.
  return node.ok() ? *node : UnixfsNode{};
}

// Reads the range and checks every byte against MarkedByte; returns the
// number of bytes read and the largest piece.
std::pair<std::uint64_t, std::size_t> CheckMarkedRange(const BlockStore& store, const UnixfsNode& file,
                                                       std::uint64_t offset, std::uint64_t length) {
  FileReader reader(&store, file, offset, length);
  std::uint64_t at = offset;
  std::size_t largest = 0;
  while (true) {
    auto piece = reader.Next();
    EXPECT_TRUE(piece.ok()) << piece.error().message();
    // An empty piece ends the read; an error also stops it once it has been reported.
    if (!piece.ok() || piece->empty()) break;
    largest = std::max(largest, piece->size());
    for (char c : *piece) {
      if (c != MarkedByte(at)) {
        ADD_FAILURE() << "byte " << at << " differs";
        // Stops at the first wrong byte; the count covers only the bytes checked before it.
        return {at - offset, largest};
      }
      ++at;
    }
  }
  return {at - offset, largest};
}

class LargeFileTest : public ::testing::Test {
 protected:
  // 1024 leaves fill the subtree of the first link, so the 1025th leaf goes under a second link.
  static constexpr std::uint64_t kSize = 1025 * kMiB;

  // The file is made and imported once for the whole suite; the tests share it through these
  // statics and only read it.
  static void SetUpTestSuite() {
    tree_ = new TempTree;
    store_ = new BlockStore;
    auto root = ImportRoot(MarkedFile(*tree_, "big.bin", kSize), store_);
    ASSERT_TRUE(root.ok());
    file_ = new UnixfsNode(WrappedFile(*store_, *root, "big.bin"));
  }
  static void TearDownTestSuite() {
    delete file_;
    // Deleted in reverse order of creation.
    delete store_;
    delete tree_;
  }

  static TempTree* tree_;
  static BlockStore* store_;
  static UnixfsNode* file_;
};
TempTree* LargeFileTest::tree_ = nullptr;
BlockStore* LargeFileTest::store_ = nullptr;
UnixfsNode* LargeFileTest::file_ = nullptr;

TEST_F(LargeFileTest, TwoLevelsOfLinks) {
  EXPECT_EQ(file_->file_size(), kSize);
  ASSERT_EQ(file_->links.size(), 2u);  // 1024 leaves under the first, one under the second
  // The blocksizes count the file bytes under each top link: 1024 MiB, then the last 1 MiB.
  EXPECT_EQ(file_->data.blocksizes, (std::vector<std::uint64_t>{1024 * kMiB, kMiB}));
}

TEST_F(LargeFileTest, ReadWholeOneLeafAtATime) {
  const auto [read, largest] = CheckMarkedRange(*store_, *file_, 0, kSize);
  EXPECT_EQ(read, kSize);
  // No piece is longer than one leaf, so the reader hands out at most kMiB at a time.
  EXPECT_EQ(largest, kMiB);
}

TEST_F(LargeFileTest, RangesAcrossLeafBorders) {
  struct Case {
    std::uint64_t offset, length, expected;
  };
  // Reads near leaf and subtree borders and at the end. From 1023 MiB + 17, only 1025 MiB - (1023
  // MiB + 17) = 2 MiB - 17 bytes remain, and reads at or past the end, or of length 0, give
  // nothing.
  const Case cases[] = {
      {0, 1, 1},
      {kMiB - 1, 2, 2},                           // two leaves
      {kMiB - 5, 2 * kMiB + 10, 2 * kMiB + 10},   // a whole leaf between two parts
      {1024 * kMiB - 3, 7, 7},                    // from the first subtree into the second
      {1023 * kMiB + 17, 2 * kMiB, 2 * kMiB - 17},  // to the end, cut there
      {kSize - 1, 1, 1},
      {kSize, 10, 0},
      {kSize + 5, 10, 0},
      {12345, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.offset << "+" << c.length);
    EXPECT_EQ(CheckMarkedRange(*store_, *file_, c.offset, c.length).first, c.expected);
  }
}

TEST(FileReaderTest, SmallAndEmptyFiles) {
  TempTree tree;
  tree.File("site/a.txt", "hello, world");
  tree.File("site/empty", "");
  BlockStore store;
  auto root = ImportRoot(tree.Path("site"), &store);
  ASSERT_TRUE(root.ok());
  const UnixfsNode a = *ResolvePath(store, *root, {"a.txt"});
  EXPECT_EQ(*ReadFileHead(store, a, 100), "hello, world");
  EXPECT_EQ(*ReadFileHead(store, a, 5), "hello");
  // Offset 7 and length 3 of "hello, world" give "wor"; the next call returns empty to mark the
  // end.
  FileReader middle(&store, a, 7, 3);
  EXPECT_EQ(*middle.Next(), "wor");
  EXPECT_EQ(*middle.Next(), "");
  // An empty file reads as an empty string, not as an error.
  EXPECT_EQ(*ReadFileHead(store, *ResolvePath(store, *root, {"empty"}), 100), "");
}

// A file node whose parent claims another size for it, or whose links and
// block sizes disagree, fails the read instead of giving wrong bytes.
TEST(FileReaderTest, InconsistentDagFails) {
  BlockStore store;
  const Cid leaf = Cid::Sum(kCodecRaw, "abcd");
  store.Put(leaf, "abcd");
  struct Case {
    const char* name;
    std::vector<std::uint64_t> sizes;
    std::size_t links;
    const char* error;
  };
  const Case cases[] = {
      {"size too large", {5}, 1, "unixfs: block size mismatch"},
      {"size too small", {3}, 1, "unixfs: block size mismatch"},
      {"more sizes than links", {4, 4}, 1, "unixfs: links and block sizes differ"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every link claims the 4-byte leaf, so only the blocksizes in Data change between cases.
    std::vector<Link> links(c.links, Link{leaf, "", 4});
    const std::string bytes = EncodeDagPb(links, FileData(c.sizes));
    const Cid cid = Cid::Sum(kCodecDagPb, bytes);
    store.Put(cid, bytes);
    auto head = ReadFileHead(store, *LoadNode(store, cid), 100);
    ASSERT_FALSE(head.ok());
    EXPECT_EQ(head.error().message(), c.error);
  }
}

TEST(FileReaderTest, MissingLeafFails) {
  BlockStore store;
  const Cid leaf = Cid::Sum(kCodecRaw, "abcd");
  // The leaf is never Put, so the read must fail with the store's not-found message.
  const std::string bytes = EncodeDagPb({Link{leaf, "", 4}}, FileData({4}));
  const Cid cid = Cid::Sum(kCodecDagPb, bytes);
  store.Put(cid, bytes);
  auto head = ReadFileHead(store, *LoadNode(store, cid), 100);
  ASSERT_FALSE(head.ok());
  EXPECT_EQ(head.error().message(), BlockSource::kNotFound);
}

std::string EntryName(int i) {
  char name[32];
  // Zero padding to five digits makes byte order match numeric order.
  std::snprintf(name, sizeof name, "entry-%05d.txt", i);
  return name;
}

TEST(UnixfsDirTest, ShardedDirectoryResolvesEveryName) {
  // Enough entries for the importer to build a HAMT, which the type check below requires.
  constexpr int kEntries = 5958;
  TempTree tree;
  std::vector<std::string> names;
  for (int i = 0; i < kEntries; ++i) {
    names.push_back(EntryName(i));
    tree.File("big/" + names.back(), names.back());
  }
  BlockStore store;
  auto root = ImportRoot(tree.Path("big"), &store);
  ASSERT_TRUE(root.ok());
  auto dir = LoadNode(store, *root);
  ASSERT_TRUE(dir.ok());
  ASSERT_EQ(dir->data.type, UnixfsType::kHamtShard);
  for (const std::string& name : names) {
    auto file = ResolvePath(store, *root, {name});
    ASSERT_TRUE(file.ok()) << name << ": " << file.error().message();
    ASSERT_EQ(*ReadFileHead(store, *file, 100), name);
  }
  auto listing = ListDirectory(store, *dir);
  ASSERT_TRUE(listing.ok());
  std::vector<std::string> listed;
  for (const DirEntry& e : *listing) listed.push_back(e.name);
  EXPECT_EQ(listed, names);  // EntryName sorts as it counts
  // One past the last name, a prefix of a real name, the empty name and an unrelated name.
  for (const char* missing : {"entry-05958.txt", "entry-00001.tx", "", "nope"}) {
    auto none = LookupChild(store, *dir, missing);
    ASSERT_FALSE(none.ok()) << missing;
    EXPECT_EQ(none.error().message(), kErrNoSuchName);
  }
  // The trace of a path through the shards: one logical root per name, and
  // every block read, each linked from the one before.
  PathTrace trace;
  auto file = ResolvePath(store, *root, {"entry-01234.txt"}, &trace);
  ASSERT_TRUE(file.ok());
  EXPECT_EQ(trace.roots, (std::vector<Cid>{*root, file->cid}));
  // The trace holds at least the root, one shard and the file.
  ASSERT_GE(trace.blocks.size(), 3u);
  EXPECT_EQ(trace.blocks.front(), *root);
  EXPECT_EQ(trace.blocks.back(), file->cid);
  for (std::size_t i = 0; i + 1 < trace.blocks.size(); ++i) {
    auto node = LoadNode(store, trace.blocks[i]);
    ASSERT_TRUE(node.ok());
    bool links_next = false;
    // Each block read must be linked from the block before it, so the whole chain can be checked
    // starting from the root alone.
    for (const Link& link : node->links) links_next = links_next || link.cid == trace.blocks[i + 1];
    EXPECT_TRUE(links_next) << i;
  }
  PathTrace missed;
  EXPECT_FALSE(ResolvePath(store, *root, {"nope"}, &missed).ok());
  // A missing name still leaves the root recorded.
  EXPECT_EQ(missed.roots, std::vector<Cid>{*root});
}

TEST(UnixfsDirTest, PlainDirectoriesResolveAndListAndMiss) {
  TempTree tree;
  tree.File("site/index.html", "<p>home</p>");
  tree.File("site/docs/guide/intro.md", "intro");
  tree.File("site/a b%.txt", "spaced");
  BlockStore store;
  auto root = ImportRoot(tree.Path("site"), &store);
  ASSERT_TRUE(root.ok());
  EXPECT_EQ(*ReadFileHead(store, *ResolvePath(store, *root, {"docs", "guide", "intro.md"}), 100), "intro");
  // Names with spaces and percent signs match as the bytes they are stored as.
  EXPECT_EQ(*ReadFileHead(store, *ResolvePath(store, *root, {"a b%.txt"}), 100), "spaced");
  EXPECT_TRUE(ResolvePath(store, *root, {"docs"})->is_directory());
  PathTrace trace;
  auto intro = ResolvePath(store, *root, {"docs", "guide", "intro.md"}, &trace);
  ASSERT_TRUE(intro.ok());
  const Cid docs = ResolvePath(store, *root, {"docs"})->cid;
  const Cid guide = ResolvePath(store, *root, {"docs", "guide"})->cid;
  EXPECT_EQ(trace.roots, (std::vector<Cid>{*root, docs, guide, intro->cid}));
  EXPECT_EQ(trace.blocks, trace.roots);  // no shards on the way

  struct Case {
    std::vector<std::string> names;
    const char* error;
  };
  // ".." is an ordinary name here, never a step up, and looking up a name inside a file fails as
  // not a directory.
  const Case cases[] = {
      {{"missing.html"}, kErrNoSuchName},
      {{"docs", "guide", "outro.md"}, kErrNoSuchName},
      {{"a%20b%25.txt"}, kErrNoSuchName},  // names are never decoded here
      {{".."}, kErrNoSuchName},
      {{"docs", "..", "index.html"}, kErrNoSuchName},
      {{"index.html", "x"}, kErrNotDirectory},
  };
  for (const Case& c : cases) {
    auto node = ResolvePath(store, *root, c.names);
    ASSERT_FALSE(node.ok()) << c.names.back();
    EXPECT_EQ(node.error().message(), c.error);
  }

  auto listing = ListDirectory(store, *LoadNode(store, *root));
  ASSERT_TRUE(listing.ok());
  ASSERT_EQ(listing->size(), 3u);
  EXPECT_EQ((*listing)[0].name, "a b%.txt");
  // The Tsize of this file link is the 6 bytes of "spaced".
  EXPECT_EQ((*listing)[0].tsize, 6u);
  EXPECT_EQ((*listing)[1].name, "docs");
  EXPECT_EQ((*listing)[2].name, "index.html");
  auto of_file = ListDirectory(store, *ResolvePath(store, *root, {"index.html"}));
  ASSERT_FALSE(of_file.ok());
  EXPECT_EQ(of_file.error().message(), kErrNotDirectory);
}

}  // namespace
}  // namespace velmora::ipfs
