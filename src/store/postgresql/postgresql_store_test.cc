// What only the PostgreSQL store shows: several stores over one database,
// as several processes are, seeing each other's changes, landing parts of
// one upload side by side, sharing a quota and the collector's turn, never
// losing a block the collector looked at while an upload came to hold it;
// the database out of reach and back; what `check` finds; `copy`'s target.
#include "store/postgresql/postgresql_store.h"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <chrono>
#include <thread>

#include "ipfs/dag_pb.h"
#include "ipfs/unixfs.h"
#include "store/clock.h"
#include "store/postgresql/postgres_test_fixture.h"
#include "store/secrets.h"

namespace velmora::store::postgresql {
namespace {

using ipfs::Cid;
using namespace std::chrono_literals;

// Distinct raw blocks: their bytes and CIDs.
struct Blocks {
  Blocks(int count, const std::string& tag, std::size_t size = 8) {
    for (int i = 0; i < count; ++i) {
      data.push_back(tag + std::string(size, static_cast<char>('a' + i % 26)) + std::to_string(i));
      cids.push_back(Cid::Sum(ipfs::kCodecRaw, data.back()));
    }
  }
  std::vector<BlockRef> Refs(std::size_t from = 0, std::size_t to = SIZE_MAX) const {
    std::vector<BlockRef> refs;
    for (std::size_t i = from; i < std::min(to, data.size()); ++i) refs.push_back({&cids[i], data[i]});
    return refs;
  }
  std::vector<std::string> data;
  std::vector<Cid> cids;
};

// A directory node linking `leaves`.
struct Directory {
  explicit Directory(const Blocks& leaves) {
    std::vector<ipfs::Link> links;
    for (std::size_t i = 0; i < leaves.cids.size(); ++i) {
      links.push_back({leaves.cids[i], "f" + std::to_string(i), leaves.data[i].size()});
    }
    bytes = ipfs::EncodeDagPb(links, ipfs::DirectoryData());
    cid = Cid::Sum(ipfs::kCodecDagPb, bytes);
  }
  BlockRef Ref() const { return {&cid, bytes}; }
  std::string bytes;
  Cid cid;
};

class PostgresStoreTest : public PostgresTest {
 protected:
  void SetUp() override {
    PostgresTest::SetUp();
    store_ = Open({.connections = 4, .listen = true});
    ASSERT_NE(store_, nullptr);
    ASSERT_TRUE(store_->AddUser("ada@example.org", "", TokenHash(NewToken())).ok());
    uid_ = store_->FindUser("ada@example.org")->uid;
  }

  // Another store over the same database, as another process opens it.
  std::unique_ptr<PostgresStore> Open(const PostgresStore::Options& options = {}) {
    base::Result<std::unique_ptr<PostgresStore>> store = PostgresStore::Open(url(), options);
    EXPECT_TRUE(store.ok()) << (store.ok() ? "" : store.error().message());
    return store.ok() ? std::move(*store) : nullptr;
  }

  // Opens a request of Ada's for `root` in `store` and returns its id.
  std::string Request(PostgresStore& store, const Cid& root) {
    base::Result<std::string> id = store.OpenRequest(uid_, "dir", root.String());
    EXPECT_TRUE(id.ok());
    return id.ok() ? *id : "";
  }

  // Whether `store`'s generation moves from `before` within a second.
  static bool MovesWithin(PostgresStore& store, std::uint64_t before, std::chrono::milliseconds within) {
    for (auto end = std::chrono::steady_clock::now() + within; std::chrono::steady_clock::now() < end;) {
      if (store.Generation() != before) return true;
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }

  // Waits until `store` listens (its generation stays put), up to 5 s.
  static void WaitListening(PostgresStore& store) {
    for (int i = 0; i < 500 && store.Generation() != store.Generation(); ++i) std::this_thread::sleep_for(10ms);
    ASSERT_EQ(store.Generation(), store.Generation());
  }

  std::unique_ptr<PostgresStore> store_;
  std::string uid_;
};

// A deploy, a rollback, a revoked token through another process reach this
// one's caches within a second; its own change at once; parts and commits,
// which change nothing kept, do not move the generation anywhere.
TEST_F(PostgresStoreTest, ChangesOfAnyProcessMoveTheGenerationAndUploadsDoNot) {
  std::unique_ptr<PostgresStore> other = Open({.connections = 2, .listen = true});
  WaitListening(*store_);
  WaitListening(*other);
  const Blocks leaves(2, "site");
  const Directory dir(leaves);
  const std::string request = Request(*other, dir.cid);
  std::vector<BlockRef> part = leaves.Refs();
  part.push_back(dir.Ref());
  std::uint64_t before = store_->Generation();
  ASSERT_TRUE(other->PutPart(request, part, std::nullopt).ok());
  ASSERT_FALSE(other->Commit(request)->missing);
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(store_->Generation(), before);

  // A second pinned root, a single block.
  const Cid page = Cid::Sum(ipfs::kCodecRaw, "page");
  const std::string single = Request(*other, page);
  ASSERT_TRUE(other->PutPart(single, {{&page, "page"}}, std::nullopt).ok());
  ASSERT_FALSE(other->Commit(single)->missing);
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(store_->Generation(), before);

  base::Result<std::string> site = other->AddSite("ada@example.org", "blog");
  ASSERT_TRUE(site.ok());
  struct Change {
    const char* what;
    std::function<base::Status()> make;
  } changes[] = {
      {"deploy", [&] { return other->Deploy(uid_, *site, dir.cid.String(), "{}", 20); }},
      {"second deploy", [&] { return other->Deploy(uid_, *site, page.String(), "{}", 20); }},
      {"token added",
       [&] {
         base::Result<std::string> label = other->AddToken("ada@example.org", TokenHash(NewToken()), "second");
         return label.ok() ? base::OkStatus() : base::Status(label.error());
       }},
      {"token revoked", [&] { return other->RevokeToken("ada@example.org", "second"); }},
      {"rollback",
       [&] {
         base::Result<HistoryEntry> entry = other->Rollback("blog", "", 20);
         return entry.ok() ? base::OkStatus() : base::Status(entry.error());
       }},
      {"quota", [&] { return other->SetQuota("ada@example.org", 1 << 30); }},
      {"site removed", [&] { return other->RemoveSite("blog"); }},
  };
  for (const Change& change : changes) {
    before = store_->Generation();
    ASSERT_TRUE(change.make().ok()) << change.what;
    EXPECT_TRUE(MovesWithin(*store_, before, 1s)) << change.what;
  }
  before = store_->Generation();
  ASSERT_TRUE(store_->SetQuota("ada@example.org", std::nullopt).ok());
  EXPECT_NE(store_->Generation(), before);  // its own change, at once
}

// While the listener has no connection, nothing kept may be trusted: the
// generation moves at every call; once it listens again, it stays put.
TEST_F(PostgresStoreTest, WithoutItsListenerTheGenerationMovesAtEveryCall) {
  WaitListening(*store_);
  const std::uint64_t before = store_->Generation();
  // Out of reach, so that the listener cannot connect again before the
  // calls below (on a busy machine the test may not run for a while).
  SetReachable(false);
  // The listener's thread learns of the loss when it next runs.
  EXPECT_TRUE(MovesWithin(*store_, before, 5s));
  EXPECT_NE(store_->Generation(), store_->Generation());
  SetReachable(true);
  WaitListening(*store_);
}

// velmora's five parts of one upload may land on five processes at once,
// the commit on a sixth.
TEST_F(PostgresStoreTest, PartsOfOneUploadLandSideBySideInSeveralProcesses) {
  constexpr int kProcesses = 5;
  std::vector<std::unique_ptr<PostgresStore>> stores;
  for (int i = 0; i < kProcesses; ++i) stores.push_back(Open({.connections = 2}));
  const Blocks leaves(kProcesses * 200, "part", 1000);
  const Directory dir(leaves);
  const std::string request = Request(*store_, dir.cid);
  std::barrier start(kProcesses);
  std::vector<std::thread> threads;
  for (int i = 0; i < kProcesses; ++i) {
    threads.emplace_back([&, i] {
      std::vector<BlockRef> part = leaves.Refs(i * 200, (i + 1) * 200);
      if (i == 0) part.push_back(dir.Ref());
      start.arrive_and_wait();
      base::Status put = stores[i]->PutPart(request, part, std::nullopt);
      EXPECT_TRUE(put.ok()) << put.error().message();
    });
  }
  for (std::thread& t : threads) t.join();
  base::Result<CommitOutcome> commit = Open()->Commit(request);
  ASSERT_TRUE(commit.ok()) << commit.error().message();
  EXPECT_FALSE(commit->missing);
  EXPECT_EQ(store_->PinsOf(uid_)->size(), 1u);
  EXPECT_EQ(store_->Stats()->blocks, kProcesses * 200 + 1);
  EXPECT_TRUE(store_->Check()->empty());
  // A part after the commit is refused wherever it lands.
  base::Status late = stores[1]->PutPart(request, leaves.Refs(0, 1), std::nullopt);
  ASSERT_FALSE(late.ok());
  EXPECT_EQ(late.error().message(), kRequestCommitted);
}

// Two parts that fit the quota each but not together, landing at once in
// two processes: one is refused.
TEST_F(PostgresStoreTest, PartsLandingTogetherCannotPassTheQuotaBetweenThem) {
  ASSERT_TRUE(store_->SetQuota("ada@example.org", 15000).ok());
  std::unique_ptr<PostgresStore> other = Open();
  for (int round = 0; round < 4; ++round) {
    const Blocks first(10, "first" + std::to_string(round), 1000), second(10, "second" + std::to_string(round), 1000);
    const std::string a = Request(*store_, first.cids[0]), b = Request(*other, second.cids[0]);
    std::barrier start(2);
    base::Status put_a, put_b;
    std::thread t([&] {
      start.arrive_and_wait();
      put_a = store_->PutPart(a, first.Refs(), std::nullopt);
    });
    start.arrive_and_wait();
    put_b = other->PutPart(b, second.Refs(), std::nullopt);
    t.join();
    EXPECT_NE(put_a.ok(), put_b.ok()) << "round " << round;
    for (const base::Status& put : {put_a, put_b}) {
      if (!put.ok()) {
        EXPECT_EQ(put.error().message(), kQuotaExceeded);
      }
    }
    ASSERT_EQ(*store_->ExpireRequests(NowSeconds() + 1), 2);
  }
}

// The collector deletes blocks that nothing holds while uploads store the
// same blocks anew, again and again: every upload's commit finds all its
// blocks.
TEST_F(PostgresStoreTest, TheCollectorNeverTakesABlockAnUploadIsComingToHold) {
  std::unique_ptr<PostgresStore> collector = Open();
  const Blocks leaves(300, "shared");
  const Directory dir(leaves);
  std::vector<BlockRef> whole = leaves.Refs();
  whole.push_back(dir.Ref());
  std::atomic<bool> done{false};
  std::thread collecting([&] {
    while (!done) {
      std::string cursor;
      for (bool last = false; !last;) {
        base::Result<CollectedBatch> batch = collector->CollectBlocks(cursor, 50);
        ASSERT_TRUE(batch.ok()) << batch.error().message();
        cursor = batch->next;
        last = batch->done;
      }
    }
  });
  for (int round = 0; round < 20; ++round) {
    // The blocks held by an upload that is then dropped: garbage, as the
    // next upload stores them again.
    const std::string dropped = Request(*store_, dir.cid);
    ASSERT_TRUE(store_->PutPart(dropped, whole, std::nullopt).ok());
    ASSERT_EQ(*store_->ExpireRequests(NowSeconds() + 1), 1);
    const std::string request = Request(*store_, dir.cid);
    base::Status put = store_->PutPart(request, whole, std::nullopt);
    ASSERT_TRUE(put.ok()) << put.error().message();
    base::Result<CommitOutcome> commit = store_->Commit(request);
    ASSERT_TRUE(commit.ok()) << commit.error().message();
    EXPECT_FALSE(commit->missing) << "round " << round << ": " << commit->missing->String();
    ASSERT_EQ(store_->RemoveUser("ada@example.org")->pins, 1);
    ASSERT_TRUE(store_->AddUser("ada@example.org", "", TokenHash(NewToken())).ok());
    uid_ = store_->FindUser("ada@example.org")->uid;
  }
  done = true;
  collecting.join();
  EXPECT_TRUE(store_->Check()->empty());
}

TEST_F(PostgresStoreTest, TheCollectorsTurnIsOneProcessesAtATime) {
  std::unique_ptr<PostgresStore> other = Open();
  base::Result<std::unique_ptr<CollectorTurn>> held = store_->TakeCollectorTurn();
  ASSERT_TRUE(held.ok());
  base::Result<std::unique_ptr<CollectorTurn>> refused = other->TakeCollectorTurn();
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message(), kCollectorBusy);
  held->reset();
  EXPECT_TRUE(other->TakeCollectorTurn().ok());
}

// The database out of reach: every call fails as unavailable, at once;
// back, the same store answers again without being opened anew.
TEST_F(PostgresStoreTest, CallsFailAsUnavailableWhileTheDatabaseIsAwayAndWorkAgainAfter) {
  SetReachable(false);
  const Cid leaf = Cid::Sum(ipfs::kCodecRaw, "leaf");
  const auto start = std::chrono::steady_clock::now();
  for (const base::Status& status :
       {store_->Ping(), base::Status(store_->FindUser("ada@example.org").error()),
        base::Status(store_->Get(leaf).error()), base::Status(store_->DeployedSite("blog").error())}) {
    ASSERT_FALSE(status.ok());
    EXPECT_TRUE(Unavailable(status.error())) << status.error().message();
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  SetReachable(true);
  EXPECT_TRUE(store_->Ping().ok());
  EXPECT_EQ(store_->FindUser("ada@example.org")->uid, uid_);
}

TEST_F(PostgresStoreTest, OnlyTheHashOfATokenIsStored) {
  const std::string token = NewToken();
  ASSERT_TRUE(store_->AddToken("ada@example.org", TokenHash(token), "mine").ok());
  const std::string rows = Sql("SELECT t::text FROM tokens t") + Sql("SELECT u::text FROM users u");
  EXPECT_EQ(rows.find(token.substr(3)), std::string::npos);
  std::string hex;
  for (unsigned char c : TokenHash(token)) hex += "0123456789abcdef"[c >> 4], hex += "0123456789abcdef"[c & 15];
  EXPECT_NE(rows.find(hex), std::string::npos);
}

TEST_F(PostgresStoreTest, TheCheckFindsAPinWhoseBlockIsGoneAndBrokenRelations) {
  const Blocks leaves(3, "checked");
  const Directory dir(leaves);
  const std::string request = Request(*store_, dir.cid);
  std::vector<BlockRef> whole = leaves.Refs();
  whole.push_back(dir.Ref());
  ASSERT_TRUE(store_->PutPart(request, whole, std::nullopt).ok());
  ASSERT_FALSE(store_->Commit(request)->missing);
  ASSERT_TRUE(store_->Check()->empty());
  ASSERT_TRUE(store_->AddSite("ada@example.org", "blog").ok());
  Sql("DELETE FROM blocks WHERE length(data) < 20");  // the leaves
  Sql("INSERT INTO deploys (site, root, project, time, pin) SELECT id, '', '', 0, 'r_gone' FROM sites");
  base::Result<std::vector<std::string>> problems = store_->Check();
  ASSERT_TRUE(problems.ok());
  EXPECT_EQ(*problems, (std::vector<std::string>{"database: history entries whose pin is gone: 1",
                                                 "pin " + request + ": block " + leaves.cids[0].String() +
                                                     " is missing"}));
}

TEST_F(PostgresStoreTest, BackupsAreLeftToPgDumpAndSpaceToAutovacuum) {
  base::Status backup = store_->Backup("/tmp/whatever.db");
  ASSERT_FALSE(backup.ok());
  EXPECT_EQ(backup.error().message(), "backup: the database is PostgreSQL's: back it up with pg_dump (see the README)");
  EXPECT_FALSE(std::filesystem::exists("/tmp/whatever.db"));
  EXPECT_FALSE(*store_->ReturnSpace(1 << 20));
}

// A newer or older schema, or none: the store is not opened, and says why.
TEST_F(PostgresStoreTest, OnlyThisProgramsSchemaIsOpened) {
  Sql("UPDATE schema_version SET version = version + 1");
  base::Result<std::unique_ptr<PostgresStore>> newer = PostgresStore::Open(url(), {});
  ASSERT_FALSE(newer.ok());
  EXPECT_EQ(newer.error().message(), "database schema version " + std::to_string(Migrations().size() + 1) +
                                         " is newer than this program's " + std::to_string(Migrations().size()) +
                                         ": upgrade velmora-service");
}

}  // namespace
}  // namespace velmora::store::postgresql
