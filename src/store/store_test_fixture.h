// A store of each kind for the store's tests, and the few facts most tests
// start from. The tests speak to the Store interface only and run on both
// stores: SQLite in a scratch directory, PostgreSQL in a fresh database of
// the run's cluster.
#ifndef VELMORA_STORE_STORE_TEST_FIXTURE_H_
#define VELMORA_STORE_STORE_TEST_FIXTURE_H_

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ipfs/cid.h"
#include "ipfs/dag_pb.h"
#include "ipfs/unixfs.h"
#include "store/postgresql/postgres_test_fixture.h"
#include "store/postgresql/postgresql_store.h"
#include "store/secrets.h"
#include "store/sqlite/sqlite_store.h"
#include "store/store.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/store_kind.h"

namespace velmora::store {

// A directory whose files are single raw leaves: its root node and leaves.
struct TestDag {
  explicit TestDag(const std::vector<std::string>& files) {
    std::vector<ipfs::Link> links;
    for (std::size_t i = 0; i < files.size(); ++i) {
      leaves.emplace_back(ipfs::Cid::Sum(ipfs::kCodecRaw, files[i]), files[i]);
      links.push_back({leaves.back().first, "f" + std::to_string(i), files[i].size()});
    }
    root_bytes = ipfs::EncodeDagPb(links, ipfs::DirectoryData());
    root = ipfs::Cid::Sum(ipfs::kCodecDagPb, root_bytes);
  }

  // The root node and the leaves `from` to `to` (all by default).
  std::vector<BlockRef> Blocks(std::size_t from = 0, std::size_t to = SIZE_MAX) const {
    std::vector<BlockRef> blocks{{&root, root_bytes}};
    for (std::size_t i = from; i < std::min(to, leaves.size()); ++i) blocks.push_back({&leaves[i].first, leaves[i].second});
    return blocks;
  }

  ipfs::Cid root;
  std::string root_bytes;
  std::vector<std::pair<ipfs::Cid, std::string>> leaves;
};

using velmora::testing::StoreKind;

class StoreTest : public ::testing::TestWithParam<StoreKind> {
 protected:
  void SetUp() override {
    if (GetParam() == StoreKind::kPostgresql) database_ = postgresql::CreateSchemaDatabase();
    Reopen();
  }

  void TearDown() override {
    store_.reset();
    if (!database_.empty()) velmora::testing::TestCluster().DropDatabase(database_);
  }

  // Opens the store anew, as another process would.
  void Reopen() {
    store_.reset();
    if (GetParam() == StoreKind::kSqlite) {
      base::Result<std::unique_ptr<sqlite::SqliteStore>> store = sqlite::SqliteStore::Open(dir_.path() / "velmora.db");
      ASSERT_TRUE(store.ok()) << store.error().message();
      store_ = std::move(*store);
    } else {
      base::Result<std::unique_ptr<postgresql::PostgresStore>> store =
          postgresql::PostgresStore::Open(velmora::testing::TestCluster().Url(database_), {});
      ASSERT_TRUE(store.ok()) << store.error().message();
      store_ = std::move(*store);
    }
  }

  // Adds a user and returns its uid.
  std::string AddUser(const std::string& email) {
    EXPECT_TRUE(store_->AddUser(email, "", TokenHash(NewToken())).ok());
    base::Result<User> user = store_->FindUser(email);
    EXPECT_TRUE(user.ok());
    return user.ok() ? user->uid : "";
  }

  // Opens a request of `uid` for `root` and puts `blocks` as one part;
  // returns the request's id.
  std::string Put(const std::string& uid, const ipfs::Cid& root, const std::vector<BlockRef>& blocks,
                  const std::string& name = "dir") {
    base::Result<std::string> id = store_->OpenRequest(uid, name, root.String());
    EXPECT_TRUE(id.ok());
    base::Status put = store_->PutPart(*id, blocks, std::nullopt);
    EXPECT_TRUE(put.ok()) << put.error().message();
    return *id;
  }

  // Puts `blocks` as Put does and commits the request, which must succeed.
  std::string Upload(const std::string& uid, const ipfs::Cid& root, const std::vector<BlockRef>& blocks,
                     const std::string& name = "dir") {
    const std::string id = Put(uid, root, blocks, name);
    base::Result<CommitOutcome> commit = store_->Commit(id);
    EXPECT_TRUE(commit.ok() && !commit->missing);
    return id;
  }

  // A committed pin of `uid` whose DAG is the one raw block `content`;
  // returns its root.
  std::string Pinned(const std::string& uid, const std::string& content, const std::string& name = "dir") {
    const ipfs::Cid root = ipfs::Cid::Sum(ipfs::kCodecRaw, content);
    Upload(uid, root, {{&root, content}}, name);
    return root.String();
  }

  // Runs the collector's block step over the whole store; returns the
  // blocks it deleted.
  std::int64_t CollectAll() {
    std::int64_t freed = 0;
    std::string cursor;
    for (bool done = false; !done;) {
      base::Result<CollectedBatch> batch = store_->CollectBlocks(cursor, 3);
      EXPECT_TRUE(batch.ok());
      if (!batch.ok()) break;
      freed += batch->blocks;
      cursor = batch->next;
      done = batch->done;
    }
    return freed;
  }

  bool Stored(const ipfs::Cid& cid) { return store_->Get(cid).ok(); }

  velmora::testing::ScratchDir dir_;
  std::string database_;  // PostgreSQL's
  std::unique_ptr<Store> store_;
};

}  // namespace velmora::store

#endif  // VELMORA_STORE_STORE_TEST_FIXTURE_H_
