// A store in a scratch directory for the store's tests, and the few facts
// most tests start from. The tests speak to the Store interface only.
#ifndef VELMORA_STORE_STORE_TEST_FIXTURE_H_
#define VELMORA_STORE_STORE_TEST_FIXTURE_H_

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ipfs/cid.h"
#include "store/secrets.h"
#include "store/sqlite/sqlite_store.h"
#include "store/store.h"
#include "tests/support/scratch_dir.h"

namespace velmora::store {

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override { Reopen(); }

  void Reopen() {
    store_.reset();
    base::Result<std::unique_ptr<sqlite::SqliteStore>> store = sqlite::SqliteStore::Open(file());
    ASSERT_TRUE(store.ok()) << store.error().message();
    store_ = std::move(*store);
  }

  std::filesystem::path file() const { return dir_.path() / "velmora.db"; }

  // Adds a user and returns its uid.
  std::string AddUser(const std::string& email) {
    EXPECT_TRUE(store_->AddUser(email, "", TokenHash(NewToken())).ok());
    base::Result<User> user = store_->FindUser(email);
    EXPECT_TRUE(user.ok());
    return user.ok() ? user->uid : "";
  }

  // Uploads `blocks` as one part of a new request of `uid` for `root` and
  // commits it; returns the request's id.
  std::string Upload(const std::string& uid, const ipfs::Cid& root, const std::vector<BlockRef>& blocks,
                     const std::string& name = "dir") {
    base::Result<std::string> id = store_->OpenRequest(uid, name, root.String());
    EXPECT_TRUE(id.ok());
    EXPECT_TRUE(store_->PutPart(*id, blocks).ok());
    base::Result<CommitOutcome> commit = store_->Commit(*id);
    EXPECT_TRUE(commit.ok() && !commit->missing);
    return *id;
  }

  // A committed pin of `uid` whose DAG is the one raw block `content`;
  // returns its root.
  std::string Pinned(const std::string& uid, const std::string& content, const std::string& name = "dir") {
    const ipfs::Cid root = ipfs::Cid::Sum(ipfs::kCodecRaw, content);
    Upload(uid, root, {{&root, content}}, name);
    return root.String();
  }

  velmora::testing::ScratchDir dir_;
  std::unique_ptr<Store> store_;
};

}  // namespace velmora::store

#endif  // VELMORA_STORE_STORE_TEST_FIXTURE_H_
