/*
 * Tests the pin's block store: inline blocks and absent CIDs, file-range leaves read and hashed
 * again, which failing file is kept as stale, the link order of a dag-pb node, and concurrent puts
 * and gets. The fixture writes files into a scratch directory and hands out their UTF-8 paths as
 * the shared strings that PutFileRef takes.
 */
#include "ipfs/block_store.h"

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/slash_path.h"
#include "ipfs/dag_pb.h"
#include "ipfs/unixfs.h"
#include "tests/support/scratch_dir.h"

namespace velmora::ipfs {
namespace {

class BlockStoreTest : public ::testing::Test {
 protected:
  std::shared_ptr<const std::string> WriteFile(const std::string& name, const std::string& data) {
    const std::filesystem::path p = dir_.path() / name;
    // Writing the same name again truncates and replaces the file; the tests use this to change or
    // shorten a leaf's source after it was stored.
    std::ofstream(p, std::ios::binary) << data;
    return std::make_shared<const std::string>(base::PathUtf8(p));
  }

  velmora::testing::ScratchDir dir_{"velmora-block-store-"};
};

TEST_F(BlockStoreTest, HoldsBytesAndAnswersAbsentCids) {
  BlockStore store;
  const Cid cid = Cid::Sum(kCodecRaw, "hello");
  EXPECT_FALSE(store.Has(cid));
  auto missing = store.Get(cid);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message(), "not found");
  EXPECT_FALSE(store.Size(cid).ok());
  EXPECT_FALSE(store.Links(cid).ok());

  store.Put(cid, "hello");
  // This Put is ignored because a present CID is never replaced, so the Get below still gives
  // "hello".
  store.Put(cid, "ignored: the CID is present");
  EXPECT_TRUE(store.Has(cid));
  EXPECT_EQ(*store.Get(cid), "hello");
  EXPECT_EQ(*store.Size(cid), 5u);
  EXPECT_TRUE(store.Links(cid)->empty());
  EXPECT_EQ(store.size(), 1u);
}

TEST_F(BlockStoreTest, ReadsFileReferencesAgainAndChecksThem) {
  const std::string content = "0123456789abcdef";
  auto path = WriteFile("f.bin", content);
  // The leaf is bytes 4 to 11 of the file, "456789ab", hashed as a raw block.
  const Cid cid = Cid::Sum(kCodecRaw, content.substr(4, 8));
  BlockStore store;
  store.PutFileRef(cid, path, 4, 8);
  EXPECT_EQ(*store.Size(cid), 8u);
  auto got = store.Get(cid);
  ASSERT_TRUE(got.ok()) << got.error().message();
  EXPECT_EQ(*got, "456789ab");

  // Rewriting the middle makes the range read back as "XXXX89ab", whose CID the error names as the
  // data.
  WriteFile("f.bin", "0123XXXX89abcdef");
  auto changed = store.Get(cid);
  ASSERT_FALSE(changed.ok());
  EXPECT_EQ(changed.error().message(), "mismatch in content integrity, name: " + cid.String() +
                                           ", data: " + Cid::Sum(kCodecRaw, "XXXX89ab").String());

  // A four-byte file has nothing at offset 4. The read gives empty bytes rather than an error, so
  // this too is a mismatch, against the CID of "".
  WriteFile("f.bin", "0123");
  auto shorter = store.Get(cid);
  ASSERT_FALSE(shorter.ok());
  EXPECT_EQ(shorter.error().message(), "mismatch in content integrity, name: " + cid.String() +
                                           ", data: " + Cid::Sum(kCodecRaw, "").String());

  std::filesystem::remove(*path);
  auto gone = store.Get(cid);
  ASSERT_FALSE(gone.ok());
  // With the file gone the read itself fails, and Get passes on its error, which begins with
  // "open" and the path.
  EXPECT_EQ(gone.error().message().rfind("open " + *path + ": ", 0), 0u) << gone.error().message();
}

// The first leaf that cannot be given names its file, changed or gone;
// later failures do not replace it.
TEST_F(BlockStoreTest, KeepsTheFirstFileThatChangedOrVanished) {
  struct Case {
    const char* name;
    bool remove;  // else rewritten
  };
  // Each case also breaks the second file afterwards, so only the first failure may be kept.
  for (const Case& c : {Case{"changed", false}, Case{"removed", true}}) {
    SCOPED_TRACE(c.name);
    auto first = WriteFile("first.bin", "first");
    auto second = WriteFile("second.bin", "second");
    const Cid first_cid = Cid::Sum(kCodecRaw, "first");
    const Cid second_cid = Cid::Sum(kCodecRaw, "second");
    BlockStore store;
    store.PutFileRef(first_cid, first, 0, 5);
    store.PutFileRef(second_cid, second, 0, 6);
    ASSERT_TRUE(store.Get(first_cid).ok());
    EXPECT_EQ(store.stale_file(), std::nullopt);

    if (c.remove) {
      std::filesystem::remove(*first);
    } else {
      WriteFile("first.bin", "FIRST");
    }
    WriteFile("second.bin", "SECOND");
    EXPECT_FALSE(store.Get(first_cid).ok());
    EXPECT_FALSE(store.Get(second_cid).ok());
    std::optional<StaleFile> stale = store.stale_file();
    ASSERT_TRUE(stale.has_value());
    EXPECT_EQ(stale->path, *first);
    // changed is true for a rewritten file and false for one that could not be read at all.
    EXPECT_EQ(stale->changed, !c.remove);
  }
}

TEST_F(BlockStoreTest, LinksOfADagPbNodeInEncodedOrder) {
  const Cid a = Cid::Sum(kCodecRaw, "a");
  const Cid b = Cid::Sum(kCodecRaw, "b");
  // Links are given b before a yet come back with a first: Links reports the order in the encoded
  // node, not the order passed to the encoder.
  const std::string node = EncodeDagPb({{b, "b", 1}, {a, "a", 1}}, DirectoryData());
  const Cid cid = Cid::Sum(kCodecDagPb, node);
  BlockStore store;
  store.Put(cid, node);
  auto links = store.Links(cid);
  ASSERT_TRUE(links.ok());
  ASSERT_EQ(links->size(), 2u);
  EXPECT_EQ((*links)[0].name, "a");
  EXPECT_EQ((*links)[0].cid, a);
  EXPECT_EQ((*links)[1].name, "b");
}

TEST_F(BlockStoreTest, ConcurrentPutsAndGets) {
  BlockStore store;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&store, t] {
      for (int i = 0; i < 500; ++i) {
        // i % 300 gives 300 distinct blocks that every thread puts repeatedly; duplicates are
        // ignored, so exactly 300 remain.
        const std::string data = std::to_string(i % 300);
        const Cid cid = Cid::Sum(kCodecRaw, data);
        store.Put(cid, data);
        auto got = store.Get(cid);
        ASSERT_TRUE(got.ok());
        EXPECT_EQ(*got, data) << t;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(store.size(), 300u);
}

}  // namespace
}  // namespace velmora::ipfs
