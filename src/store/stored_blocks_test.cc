#include "store/stored_blocks.h"

#include <gtest/gtest.h>

#include "ipfs/dag_pb.h"
#include "ipfs/unixfs.h"
#include "store/store_test_fixture.h"

namespace velmora::store {
namespace {

using ipfs::Cid;

class StoredBlocksTest : public StoreTest {
 protected:
  // A directory root -> {a: leaf a, sub -> {b: leaf b}}, the nodes kept by CID.
  void SetUp() override {
    StoreTest::SetUp();
    leaf_a_ = Cid::Sum(ipfs::kCodecRaw, "a");
    leaf_b_ = Cid::Sum(ipfs::kCodecRaw, "b");
    sub_bytes_ = ipfs::EncodeDagPb({{leaf_b_, "b", 1}}, ipfs::DirectoryData());
    sub_ = Cid::Sum(ipfs::kCodecDagPb, sub_bytes_);
    root_bytes_ = ipfs::EncodeDagPb({{leaf_a_, "a", 1}, {sub_, "sub", 10}}, ipfs::DirectoryData());
    root_ = Cid::Sum(ipfs::kCodecDagPb, root_bytes_);
  }

  base::Status Put(const std::vector<BlockRef>& blocks) { return StoredBlocks(*db_).PutAll(blocks); }

  Cid leaf_a_, leaf_b_, sub_, root_;
  std::string sub_bytes_, root_bytes_;
};

TEST_F(StoredBlocksTest, GetsWhatWasPutAndNotFoundOtherwise) {
  StoredBlocks blocks(*db_);
  ASSERT_TRUE(blocks.PutAll({{&leaf_a_, "a"}, {&root_, root_bytes_}}).ok());
  EXPECT_EQ(*blocks.Get(leaf_a_), "a");
  EXPECT_EQ(*blocks.Get(root_), root_bytes_);
  base::Result<std::string> absent = blocks.Get(leaf_b_);
  ASSERT_FALSE(absent.ok());
  EXPECT_EQ(absent.error().message(), ipfs::BlockSource::kNotFound);
  // A second put of the same blocks changes nothing.
  ASSERT_TRUE(blocks.PutAll({{&leaf_a_, "a"}}).ok());
  EXPECT_EQ(Query("SELECT count(*) FROM blocks"), "2");
  // Kept across a reopening.
  db_ = Reopen();
  EXPECT_EQ(*StoredBlocks(*db_).Get(leaf_a_), "a");
}

TEST_F(StoredBlocksTest, FirstMissingWalksLinksInOrder) {
  StoredBlocks blocks(*db_);
  EXPECT_EQ(*blocks.FirstMissing(root_), root_);
  ASSERT_TRUE(blocks.PutAll({{&root_, root_bytes_}}).ok());
  EXPECT_EQ(*blocks.FirstMissing(root_), leaf_a_);
  ASSERT_TRUE(blocks.PutAll({{&leaf_a_, "a"}}).ok());
  EXPECT_EQ(*blocks.FirstMissing(root_), sub_);
  ASSERT_TRUE(blocks.PutAll({{&sub_, sub_bytes_}}).ok());
  EXPECT_EQ(*blocks.FirstMissing(root_), leaf_b_);
  ASSERT_TRUE(blocks.PutAll({{&leaf_b_, "b"}}).ok());
  EXPECT_EQ(*blocks.FirstMissing(root_), std::nullopt);
}

TEST_F(StoredBlocksTest, AFailedPutStoresNothing) {
  // The same CID twice with the second insert broken by a trigger: the
  // first block of the batch must not stay either.
  ASSERT_TRUE(db_->Write([](Connection& c) {
                   return c.Exec(
                       "CREATE TRIGGER refuse_b BEFORE INSERT ON blocks WHEN NEW.data = CAST('b' AS BLOB) "
                       "BEGIN SELECT RAISE(ABORT, 'refused'); END");
                 }).ok());
  base::Status status = Put({{&leaf_a_, "a"}, {&leaf_b_, "b"}});
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().message(), "database: refused");
  EXPECT_EQ(Query("SELECT count(*) FROM blocks"), "0");
}

}  // namespace
}  // namespace velmora::store
