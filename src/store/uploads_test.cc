/*
 * Exercises the store's upload path on a small directory DAG built in SetUp: opening requests,
 * putting parts, committing level by level, quotas, expiry and batched collection. Each test
 * drives store_ through the fixture's helpers (Put, Upload, Stored, CollectAll, Reopen) and checks
 * what is stored, pinned and reachable afterwards. The suite is parameterized with TEST_P and
 * instantiated at the end by VELMORA_ON_BOTH_STORES.
 */
#include <gtest/gtest.h>

#include "store/clock.h"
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
    bob_ = AddUser("bob@example.org");
    leaf_a_ = Cid::Sum(ipfs::kCodecRaw, "a");
    leaf_b_ = Cid::Sum(ipfs::kCodecRaw, "b");
    // sub's CID hashes its encoded bytes and is then linked from root, so sub must be built before
    // root's bytes are encoded.
    sub_bytes_ = ipfs::EncodeDagPb({{leaf_b_, "b", 1}}, ipfs::DirectoryData());
    sub_ = Cid::Sum(ipfs::kCodecDagPb, sub_bytes_);
    root_bytes_ = ipfs::EncodeDagPb({{leaf_a_, "a", 1}, {sub_, "sub", 10}}, ipfs::DirectoryData());
    root_ = Cid::Sum(ipfs::kCodecDagPb, root_bytes_);
  }

  // Commits the request and returns the first block it names as missing, or nullopt when the
  // commit completes; a failed commit is recorded as a test failure and also yields nullopt.
  std::optional<Cid> Missing(const std::string& request) {
    base::Result<CommitOutcome> commit = store_->Commit(request);
    EXPECT_TRUE(commit.ok());
    return commit.ok() ? commit->missing : std::nullopt;
  }

  // All four blocks in top-down order: root, a, sub, b. The pointers refer to fixture members, so
  // the vector must not outlive the fixture.
  std::vector<BlockRef> Whole() const {
    return {{&root_, root_bytes_}, {&leaf_a_, "a"}, {&sub_, sub_bytes_}, {&leaf_b_, "b"}};
  }

  std::string ada_, bob_;
  Cid leaf_a_, leaf_b_, sub_, root_;
  std::string sub_bytes_, root_bytes_;
};

TEST_P(UploadsTest, BlocksArePutAndGotAndKeptAcrossAReopening) {
  // Only a and root are sent, so leaf b stays absent.
  const std::string request = Put(ada_, root_, {{&leaf_a_, "a"}, {&root_, root_bytes_}});
  EXPECT_EQ(*store_->Get(leaf_a_), "a");
  EXPECT_EQ(*store_->Get(root_), root_bytes_);
  base::Result<std::string> absent = store_->Get(leaf_b_);
  ASSERT_FALSE(absent.ok());
  EXPECT_EQ(absent.error().message(), ipfs::BlockSource::kNotFound);
  // A second put of the same blocks changes nothing.
  ASSERT_TRUE(store_->PutPart(request, {{&leaf_a_, "a"}}, std::nullopt).ok());
  // Two blocks, and the byte count is 1 for "a" plus root's encoded size; the repeated "a" adds
  // nothing.
  EXPECT_EQ(store_->Stats()->blocks, 2);
  EXPECT_EQ(store_->Stats()->bytes, static_cast<std::int64_t>(1 + root_bytes_.size()));
  EXPECT_EQ(store_->Stats()->open_requests, 1);
  Reopen();
  EXPECT_EQ(*store_->Get(leaf_a_), "a");
  // A part of no request is refused.
  base::Status unknown = store_->PutPart("r_unknown", {{&leaf_b_, "b"}}, std::nullopt);
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error().message(), kUnknownRequest);
  EXPECT_FALSE(Stored(leaf_b_));
}

TEST_P(UploadsTest, ACommitNamesAMissingBlockLevelByLevelThenRecordsThePinAndWhatItReaches) {
  base::Result<std::string> request = store_->OpenRequest(ada_, "dir", root_.String());
  ASSERT_TRUE(request.ok());
  EXPECT_EQ(store_->FindRequest(*request)->root, root_.String());
  // With nothing sent yet, the root itself is the first missing block.
  EXPECT_EQ(Missing(*request), root_);
  const std::vector<BlockRef> blocks = Whole();
  // The expected missing block after each put in Whole's order: after root, a; after a, sub; after
  // sub, b; after b, nothing, and that commit pins the root.
  const std::vector<std::optional<Cid>> then = {leaf_a_, sub_, leaf_b_, std::nullopt};
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    // Neither the pin nor the reachability of any block is recorded before the final commit.
    EXPECT_FALSE(*store_->IsPinnedRoot(root_.String()));
    EXPECT_FALSE(*store_->IsReached(*blocks[i].cid));
    ASSERT_TRUE(store_->PutPart(*request, {blocks[i]}, std::nullopt).ok());
    EXPECT_EQ(Missing(*request), then[i]) << i;
  }
  EXPECT_TRUE(*store_->IsPinnedRoot(root_.String()));
  for (const BlockRef& block : blocks) EXPECT_TRUE(*store_->IsReached(*block.cid));
  EXPECT_TRUE(store_->FindRequest(*request)->committed);
  EXPECT_EQ(store_->Stats()->open_requests, 0);
  // A second commit (a retry whose answer was lost) succeeds and records nothing more.
  EXPECT_EQ(Missing(*request), std::nullopt);
  base::Result<std::vector<Pin>> pins = store_->PinsOf(ada_);
  ASSERT_TRUE(pins.ok());
  ASSERT_EQ(pins->size(), 1u);
  EXPECT_EQ((*pins)[0].name, "dir");
  EXPECT_EQ((*pins)[0].root, root_.String());
  EXPECT_FALSE((*pins)[0].adopted);
  // A part after the commit is refused.
  EXPECT_EQ(store_->PutPart(*request, {blocks[0]}, std::nullopt).error().message(), kRequestCommitted);
  EXPECT_TRUE(store_->Check()->empty());
}

// Blocks another user uploaded (committed or not) are missing for a
// commit; the user's own committed pins and the request's own parts count.
TEST_P(UploadsTest, ACommitCountsOnlyTheRequestsOwnBlocksAndTheUsersPins) {
  // Ada's full DAG is committed and pinned, while "pending" is put but not committed.
  Upload(ada_, root_, Whole());
  const TestDag pending({"pending"});
  Put(ada_, pending.root, pending.Blocks());

  const std::string bobs = Put(bob_, root_, {{&root_, root_bytes_}});
  // Bob sent only root, and Ada's stored a does not count for him, so a is the first block
  // missing.
  EXPECT_EQ(Missing(bobs), leaf_a_);
  const std::string bobs_pending = Put(bob_, pending.root, {{&pending.root, pending.root_bytes}});
  // Ada's uncommitted leaf is likewise missing for Bob.
  EXPECT_EQ(Missing(bobs_pending), pending.leaves[0].first);
  ASSERT_TRUE(store_->PutPart(bobs, {{&leaf_a_, "a"}, {&sub_, sub_bytes_}, {&leaf_b_, "b"}}, std::nullopt).ok());
  EXPECT_EQ(Missing(bobs), std::nullopt);

  // Ada's second DAG shares the directory "sub" with her pin: she sends
  // only what is new.
  const std::string other_bytes = ipfs::EncodeDagPb({{sub_, "sub", 10}}, ipfs::DirectoryData());
  const Cid other = Cid::Sum(ipfs::kCodecDagPb, other_bytes);
  const std::string again = Put(ada_, other, {{&other, other_bytes}});
  // other links only sub, which Ada's pin already reaches, so her commit needs nothing beyond
  // other itself.
  EXPECT_EQ(Missing(again), std::nullopt);
}

TEST_P(UploadsTest, BlocksTheDagDoesNotReachGoAtTheCommitUnlessSomethingElseHoldsThem) {
  const Cid stray = Cid::Sum(ipfs::kCodecRaw, "stray"), shared = Cid::Sum(ipfs::kCodecRaw, "shared");
  std::vector<BlockRef> part = Whole();
  part.push_back({&stray, "stray"});
  part.push_back({&shared, "shared"});
  const std::string request = Put(ada_, root_, part);
  const std::string other = Put(bob_, shared, {{&shared, "shared"}});
  // stray and shared lie outside root's DAG. The commit drops stray, but shared stays because
  // Bob's open request also put it.
  EXPECT_EQ(Missing(request), std::nullopt);
  EXPECT_FALSE(Stored(stray));
  EXPECT_TRUE(Stored(shared));
  // Bob's commit of shared as its own root completes, leaving nothing for CollectAll.
  EXPECT_EQ(Missing(other), std::nullopt);
  EXPECT_EQ(CollectAll(), 0);
}

TEST_P(UploadsTest, AQuotaCapsTheDistinctBlocksOfPinsAndPendingUploads) {
  const TestDag dag({std::string(100, 'x'), std::string(100, 'y'), std::string(100, 'z')});
  const std::int64_t node = static_cast<std::int64_t>(dag.root_bytes.size());
  // node + 200 leaves room for the root and two of the 100-byte leaves, so the third leaf is
  // refused.
  ASSERT_TRUE(store_->SetQuota("ada@example.org", node + 200).ok());
  const std::string request = Put(ada_, dag.root, dag.Blocks(0, 2));
  // The same blocks again cost nothing; one more leaf passes the quota.
  EXPECT_TRUE(store_->PutPart(request, dag.Blocks(0, 2), std::nullopt).ok());
  EXPECT_EQ(store_->PutPart(request, dag.Blocks(2), std::nullopt).error().message(), kQuotaExceeded);
  EXPECT_FALSE(Stored(dag.leaves[2].first));
  // Bob's quota is the default one; his own replaces it.
  const std::string bobs = *store_->OpenRequest(bob_, "dir", dag.root.String());
  // The third argument is the default quota that applies to Bob. node + 299 is one short of the
  // whole DAG's node + 300, and node + 300 fits.
  EXPECT_EQ(store_->PutPart(bobs, dag.Blocks(), node + 299).error().message(), kQuotaExceeded);
  EXPECT_TRUE(store_->PutPart(bobs, dag.Blocks(), node + 300).ok());
  ASSERT_TRUE(store_->SetQuota("bob@example.org", 0).ok());
  // Bob's own quota of 0 now applies, so even a one-byte block is refused.
  EXPECT_EQ(store_->PutPart(bobs, {{&leaf_a_, "a"}}, std::nullopt).error().message(), kQuotaExceeded);
  // A committed pin still counts; what its commit dropped counts no more.
  ASSERT_TRUE(store_->SetQuota("ada@example.org", node + 300).ok());
  ASSERT_TRUE(store_->PutPart(request, dag.Blocks(2), std::nullopt).ok());
  // At node + 300 Ada's request holds the whole DAG, so one more byte exceeds the quota. After the
  // commit her usage is exactly node + 300.
  EXPECT_EQ(store_->PutPart(request, {{&leaf_a_, "a"}}, std::nullopt).error().message(), kQuotaExceeded);
  EXPECT_EQ(Missing(request), std::nullopt);
  EXPECT_EQ(store_->ListUsers()->at(0).used, node + 300);
}

TEST_P(UploadsTest, UploadsNotCommittedExpireAndTheirBlocksAreCollectedInBatches) {
  const TestDag committed({"kept 1", "kept 2"});
  Upload(ada_, committed.root, committed.Blocks());
  // abandoned shares "kept 1" with the committed DAG, so that leaf survives collection.
  const TestDag abandoned({"gone 1", "gone 2", "gone 3", "gone 4", "kept 1"});
  Put(bob_, abandoned.root, abandoned.Blocks());
  const std::string fresh = Put(bob_, leaf_a_, {{&leaf_a_, "a"}});
  // A cutoff an hour back expires nothing, because every request is newer.
  EXPECT_EQ(*store_->ExpireRequests(NowSeconds() - 3600), 0);
  EXPECT_EQ(CollectAll(), 0);
  // Everything opened before now + 1 s expires: Bob's two requests, not Ada's committed one.
  EXPECT_EQ(*store_->ExpireRequests(NowSeconds() + 1), 2);
  EXPECT_EQ(store_->FindRequest(fresh).error().message(), kUnknownRequest);
  EXPECT_EQ(store_->Stats()->open_requests, 0);
  EXPECT_EQ(CollectAll(), 6);  // Bob's root, four leaves of his own and "a"
  for (const BlockRef& block : committed.Blocks()) EXPECT_TRUE(Stored(*block.cid));
  // Three blocks remain: Ada's committed root and its two leaves.
  EXPECT_EQ(store_->Stats()->blocks, 3);
  // Nothing is left to collect.
  base::Result<CollectedBatch> batch = store_->CollectBlocks("", 10);
  ASSERT_TRUE(batch.ok());
  EXPECT_EQ(batch->blocks, 0);
  EXPECT_TRUE(batch->done);
}

TEST_P(UploadsTest, UnknownRequestsAreNamedSo) {
  for (const base::Error& error : {store_->FindRequest("r_unknown").error(), store_->Commit("r_unknown").error()}) {
    EXPECT_EQ(error.message(), kUnknownRequest);
  }
}

VELMORA_ON_BOTH_STORES(UploadsTest);

}  // namespace
}  // namespace velmora::store
