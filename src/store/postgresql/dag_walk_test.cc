#include "store/postgresql/queries.h"

#include <gtest/gtest.h>

#include "ipfs/dag_pb.h"
#include "ipfs/unixfs.h"
#include "store/postgresql/postgres_test_fixture.h"

namespace velmora::store::postgresql {
namespace {

using ipfs::Cid;

// A stored DAG: a root directory with `kWide` leaves, one shared with a
// subdirectory that holds a second leaf, so that the walk has three
// levels, a level wider than one batch, and a block reached twice.
class PostgresDagWalk : public PostgresTest {
 protected:
  static constexpr int kWide = 2500;

  void SetUp() override {
    PostgresTest::SetUp();
    c_ = Connect();
    ASSERT_NE(c_, nullptr);
    std::vector<ipfs::Link> links;
    for (int i = 0; i < kWide; ++i) {
      leaves_.push_back(std::to_string(i));
      leaf_cids_.push_back(Cid::Sum(ipfs::kCodecRaw, leaves_.back()));
      links.push_back({leaf_cids_.back(), "f" + std::to_string(i), leaves_.back().size()});
    }
    deep_leaf_ = Cid::Sum(ipfs::kCodecRaw, "deep");
    sub_ = ipfs::EncodeDagPb({{leaf_cids_[7], "again", 1}, {deep_leaf_, "deep", 4}}, ipfs::DirectoryData());
    sub_cid_ = Cid::Sum(ipfs::kCodecDagPb, sub_);
    links.push_back({sub_cid_, "sub", 100});
    root_ = ipfs::EncodeDagPb(links, ipfs::DirectoryData());
    root_cid_ = Cid::Sum(ipfs::kCodecDagPb, root_);
  }

  void StoreAll() {
    std::vector<BlockRow> rows = {{root_cid_.bytes(), root_}, {sub_cid_.bytes(), sub_}, {deep_leaf_.bytes(), "deep"}};
    for (int i = 0; i < kWide; ++i) rows.push_back({leaf_cids_[i].bytes(), leaves_[i]});
    ASSERT_TRUE(PutBlocks(*c_, rows).ok());
  }

  void Remove(const Cid& cid) {
    ASSERT_TRUE(c_->Run("DELETE FROM blocks WHERE cid = $1", {Param::Bytes(cid.bytes())}).ok());
  }

  // The walk over the blocks table, counting its round trips.
  base::Result<Walked> WalkAll(int* lookups = nullptr) {
    return WalkDag(root_cid_, BatchedLookup([&](const std::vector<WantedBlock>& batch, const FoundBlock& found) {
                     if (lookups) ++*lookups;
                     return FindBlocks(*c_, batch, found);
                   }));
  }

  // The first missing block.
  std::optional<Cid> Walk(int* lookups = nullptr) {
    base::Result<Walked> walked = WalkAll(lookups);
    EXPECT_TRUE(walked.ok()) << walked.error().message();
    return walked.ok() ? walked->missing : std::nullopt;
  }

  std::unique_ptr<Connection> c_;
  std::vector<std::string> leaves_;
  std::vector<Cid> leaf_cids_;
  Cid deep_leaf_, sub_cid_, root_cid_;
  std::string sub_, root_;
};

TEST_F(PostgresDagWalk, ACompleteDagTakesOneLookupPerBatchOfALevel) {
  StoreAll();
  int lookups = 0;
  base::Result<Walked> walked = WalkAll(&lookups);
  ASSERT_TRUE(walked.ok());
  EXPECT_EQ(walked->missing, std::nullopt);
  EXPECT_EQ(walked->reached.size(), static_cast<std::size_t>(kWide) + 3);
  // The root; its 2,501 children in three batches; the subdirectory's one
  // new child (the other was seen already).
  EXPECT_EQ(lookups, 1 + 3 + 1);
}

TEST_F(PostgresDagWalk, TheFirstMissingBlockLevelByLevelInLinkOrder) {
  EXPECT_EQ(Walk(), root_cid_);
  StoreAll();
  Remove(deep_leaf_);
  EXPECT_EQ(Walk(), deep_leaf_);
  Remove(leaf_cids_[2400]);
  EXPECT_EQ(Walk(), leaf_cids_[2400]);
  Remove(leaf_cids_[1]);
  EXPECT_EQ(Walk(), leaf_cids_[1]);
  // A missing node hides what lies below it.
  StoreAll();
  Remove(sub_cid_);
  Remove(deep_leaf_);
  EXPECT_EQ(Walk(), sub_cid_);
}

TEST_F(PostgresDagWalk, AStoredNodeThatDoesNotDecodeIsAnError) {
  StoreAll();
  Remove(sub_cid_);
  ASSERT_TRUE(PutBlocks(*c_, {{sub_cid_.bytes(), "\x0a\x01"}}).ok());
  base::Result<Walked> walked = WalkAll();
  ASSERT_FALSE(walked.ok());
  EXPECT_TRUE(walked.error().message().starts_with("dag-pb: ")) << walked.error().message();
}

}  // namespace
}  // namespace velmora::store::postgresql
