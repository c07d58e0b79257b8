#include <gtest/gtest.h>

#include "ipfs/dag_pb.h"
#include "ipfs/unixfs.h"
#include "store/store_test_fixture.h"

namespace velmora::store {
namespace {

using ipfs::Cid;

class UploadsTest : public StoreTest {
 protected:
  // A directory root -> {a: leaf a, sub -> {b: leaf b}}.
  void SetUp() override {
    StoreTest::SetUp();
    ada_ = AddUser("ada@example.org");
    leaf_a_ = Cid::Sum(ipfs::kCodecRaw, "a");
    leaf_b_ = Cid::Sum(ipfs::kCodecRaw, "b");
    sub_bytes_ = ipfs::EncodeDagPb({{leaf_b_, "b", 1}}, ipfs::DirectoryData());
    sub_ = Cid::Sum(ipfs::kCodecDagPb, sub_bytes_);
    root_bytes_ = ipfs::EncodeDagPb({{leaf_a_, "a", 1}, {sub_, "sub", 10}}, ipfs::DirectoryData());
    root_ = Cid::Sum(ipfs::kCodecDagPb, root_bytes_);
  }

  std::optional<Cid> Missing(const std::string& request) {
    base::Result<CommitOutcome> commit = store_->Commit(request);
    EXPECT_TRUE(commit.ok());
    return commit.ok() ? commit->missing : std::nullopt;
  }

  std::string ada_;
  Cid leaf_a_, leaf_b_, sub_, root_;
  std::string sub_bytes_, root_bytes_;
};

TEST_F(UploadsTest, BlocksArePutAndGotAndKeptAcrossAReopening) {
  base::Result<std::string> request = store_->OpenRequest(ada_, "dir", root_.String());
  ASSERT_TRUE(request.ok());
  ASSERT_TRUE(store_->PutPart(*request, {{&leaf_a_, "a"}, {&root_, root_bytes_}}).ok());
  EXPECT_EQ(*store_->Get(leaf_a_), "a");
  EXPECT_EQ(*store_->Get(root_), root_bytes_);
  base::Result<std::string> absent = store_->Get(leaf_b_);
  ASSERT_FALSE(absent.ok());
  EXPECT_EQ(absent.error().message(), ipfs::BlockSource::kNotFound);
  // A second put of the same blocks changes nothing.
  ASSERT_TRUE(store_->PutPart(*request, {{&leaf_a_, "a"}}).ok());
  EXPECT_EQ(store_->Stats()->blocks, 2);
  EXPECT_EQ(store_->Stats()->bytes, static_cast<std::int64_t>(1 + root_bytes_.size()));
  Reopen();
  EXPECT_EQ(*store_->Get(leaf_a_), "a");
  // A part of no request is refused.
  base::Status unknown = store_->PutPart("r_unknown", {{&leaf_b_, "b"}});
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error().message(), kUnknownRequest);
  EXPECT_FALSE(store_->Get(leaf_b_).ok());
}

TEST_F(UploadsTest, ACommitNamesTheFirstMissingBlockInLinkOrderThenRecordsThePin) {
  base::Result<std::string> request = store_->OpenRequest(ada_, "dir", root_.String());
  ASSERT_TRUE(request.ok());
  EXPECT_EQ(store_->FindRequest(*request)->root, root_.String());
  EXPECT_EQ(Missing(*request), root_);
  const std::vector<std::pair<Cid, std::string>> parts = {
      {root_, root_bytes_}, {leaf_a_, "a"}, {sub_, sub_bytes_}, {leaf_b_, "b"}};
  const std::vector<std::optional<Cid>> then = {leaf_a_, sub_, leaf_b_, std::nullopt};
  for (std::size_t i = 0; i < parts.size(); ++i) {
    EXPECT_FALSE(*store_->IsPinnedRoot(root_.String()));
    ASSERT_TRUE(store_->PutPart(*request, {{&parts[i].first, parts[i].second}}).ok());
    EXPECT_EQ(Missing(*request), then[i]) << i;
  }
  EXPECT_TRUE(*store_->IsPinnedRoot(root_.String()));
  // A second commit records nothing more.
  EXPECT_EQ(Missing(*request), std::nullopt);
  base::Result<std::vector<Pin>> pins = store_->PinsOf(ada_);
  ASSERT_TRUE(pins.ok());
  ASSERT_EQ(pins->size(), 1u);
  EXPECT_EQ((*pins)[0].name, "dir");
  EXPECT_EQ((*pins)[0].root, root_.String());
  EXPECT_TRUE(store_->Check()->empty());
}

TEST_F(UploadsTest, UnknownRequestsAreNamedSo) {
  for (const base::Status& status : {base::Status(store_->FindRequest("r_unknown").error()),
                                     base::Status(store_->Commit("r_unknown").error())}) {
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().message(), kUnknownRequest);
  }
}

}  // namespace
}  // namespace velmora::store
