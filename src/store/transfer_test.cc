// A SQLite store holding every kind of record, handed over to an empty
// PostgreSQL store: the same answers through the Store interface, and the
// work goes on where it stood.
#include <gtest/gtest.h>

#include "store/clock.h"
#include "store/store_test_fixture.h"

namespace velmora::store {
namespace {

// The value of a result, which must be ok.
template <typename T>
T Ok(base::Result<T> result) {
  EXPECT_TRUE(result.ok()) << result.error().message();
  return result.ok() ? std::move(*result) : T{};
}

class TransferTest : public ::testing::Test {
 protected:
  void SetUp() override {
    base::Result<std::unique_ptr<sqlite::SqliteStore>> from = sqlite::SqliteStore::Open(dir_.path() / "velmora.db");
    ASSERT_TRUE(from.ok());
    from_ = std::move(*from);
    database_ = postgresql::CreateSchemaDatabase();
    to_ = OpenTarget();
  }
  void TearDown() override {
    to_.reset();
    velmora::testing::TestCluster().DropDatabase(database_);
  }

  std::unique_ptr<postgresql::PostgresStore> OpenTarget() {
    base::Result<std::unique_ptr<postgresql::PostgresStore>> to =
        postgresql::PostgresStore::Open(velmora::testing::TestCluster().Url(database_), {});
    EXPECT_TRUE(to.ok());
    return to.ok() ? std::move(*to) : nullptr;
  }

  base::Status Transfer() {
    return to_->Import([&](RecordSink& sink) { return from_->Export(sink); });
  }

  // Everything the Store interface tells of a store, as text.
  static std::string Everything(Store& store) {
    std::string all;
    for (const UserUsage& u : Ok(store.ListUsers())) {
      all += "user " + u.user.uid + " " + u.user.email + " " + u.user.name + " quota " +
             (u.user.quota ? std::to_string(*u.user.quota) : "-") + " used " + std::to_string(u.used) + "\n";
      for (const TokenInfo& t : Ok(store.ListTokens(u.user.email))) {
        all += " token " + t.label + " " + std::to_string(t.created) + " " +
               (t.last_used ? std::to_string(*t.last_used) : "-") + "\n";
      }
      for (const Pin& p : Ok(store.PinsOf(u.user.uid))) {
        all += " pin " + p.name + " " + p.root + " " + std::to_string(p.time) + (p.adopted ? " adopted" : "") + "\n";
      }
    }
    for (const Site& s : Ok(store.ListSites())) {
      all += "site " + s.id + " " + s.name + " " + s.owner_email + " " + s.root + " " + s.project + " " + s.pin_name +
             " " + std::to_string(s.pin_time) + "\n";
      for (const std::string& host : s.domains) all += " domain " + host + "\n";
      for (const HistoryEntry& e : Ok(store.History(s.name))) {
        all += " entry " + std::to_string(e.time) + " " + e.root + " " + e.project + " " + e.by +
               (e.rollback ? " rollback" : "") + "\n";
      }
    }
    const StoreStats stats = Ok(store.Stats());
    all += "stats " + std::to_string(stats.blocks) + " " + std::to_string(stats.bytes) + " " +
           std::to_string(stats.open_requests) + "\n";
    return all;
  }

  velmora::testing::ScratchDir dir_;
  std::unique_ptr<sqlite::SqliteStore> from_;
  std::string database_;
  std::unique_ptr<postgresql::PostgresStore> to_;
};

TEST_F(TransferTest, EveryRecordComesOverAndTheWorkGoesOn) {
  // Two users (one with a quota and a used, labelled second token), a site
  // with two deploys, a rollback and two domains, a pin of the user's own
  // beside the adopted ones, an upload under way, and a block nothing holds.
  ASSERT_TRUE(from_->AddUser("ada@example.org", "Ada", TokenHash(NewToken())).ok());
  ASSERT_TRUE(from_->AddUser("bob@example.org", "Bob \xe2\x9c\x93", TokenHash(NewToken())).ok());
  ASSERT_TRUE(from_->AddToken("ada@example.org", TokenHash("second"), "laptop").ok());
  ASSERT_TRUE(from_->TouchToken(TokenHash("second"), 1700000000).ok());
  ASSERT_TRUE(from_->SetQuota("bob@example.org", 1 << 20).ok());
  const std::string ada = from_->FindUser("ada@example.org")->uid;
  auto upload = [&](const TestDag& dag, const std::string& name) {
    base::Result<std::string> request = from_->OpenRequest(ada, name, dag.root.String());
    EXPECT_TRUE(from_->PutPart(*request, dag.Blocks(), std::nullopt).ok());
    EXPECT_FALSE(from_->Commit(*request)->missing);
  };
  const TestDag first({"one", "two"}), second({"three"}), own({"mine"}), pending({"half", "done"});
  upload(first, "public");
  upload(second, "public");
  upload(own, "own");
  const std::string site = *from_->AddSite("ada@example.org", "blog");
  ASSERT_TRUE(from_->Deploy(ada, site, first.root.String(), R"({"spa":false})", 20).ok());
  ASSERT_TRUE(from_->Deploy(ada, site, second.root.String(), R"({"spa":true})", 20).ok());
  ASSERT_TRUE(from_->Rollback("blog", "", 20).ok());
  ASSERT_TRUE(from_->AddSite("bob@example.org", "empty").ok());
  ASSERT_TRUE(from_->AddDomain("blog", "www.example.org").ok());
  ASSERT_TRUE(from_->AddDomain("blog", "example.org").ok());
  const std::string open = *from_->OpenRequest(ada, "pending", pending.root.String());
  ASSERT_TRUE(from_->PutPart(open, pending.Blocks(0, 1), std::nullopt).ok());
  const std::string garbage_bytes = "nobody's";
  const ipfs::Cid garbage = ipfs::Cid::Sum(ipfs::kCodecRaw, garbage_bytes);
  const std::string dropped = *from_->OpenRequest(ada, "dropped", garbage.String());
  ASSERT_TRUE(from_->PutPart(dropped, {{&garbage, garbage_bytes}}, std::nullopt).ok());

  ASSERT_TRUE(Transfer().ok());
  const std::string before = Everything(*from_);
  EXPECT_EQ(Everything(*to_), before);
  EXPECT_TRUE(to_->Check()->empty());
  for (const auto& [cid, bytes] : first.leaves) EXPECT_EQ(*to_->Get(cid), bytes);
  EXPECT_EQ(*to_->Get(garbage), garbage_bytes);
  EXPECT_TRUE(*to_->IsReached(first.leaves[0].first));
  EXPECT_FALSE(*to_->IsReached(garbage));
  EXPECT_EQ(to_->UserByTokenHash(TokenHash("second"))->user.email, "ada@example.org");
  EXPECT_EQ(to_->FindRequest(open)->name, "pending");
  EXPECT_EQ(*to_->SiteOfDomain("example.org"), "blog");

  // The upload under way finishes in PostgreSQL; the history rolls on; the
  // block nobody held is collected.
  ASSERT_TRUE(to_->PutPart(open, pending.Blocks(1), std::nullopt).ok());
  EXPECT_FALSE(to_->Commit(open)->missing);
  EXPECT_EQ(to_->Rollback("blog", "", 20)->root, second.root.String());
  ASSERT_EQ(*to_->ExpireRequests(NowSeconds() + 1), 1);
  EXPECT_EQ(to_->CollectBlocks("", 100)->blocks, 1);

  // A second copy into a database that holds records is refused whole.
  const std::string after = Everything(*to_);
  base::Status again = Transfer();
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().message(), kNotEmpty);
  EXPECT_EQ(Everything(*OpenTarget()), after);
}

// A copy that fails half-way (a block the target refuses) leaves the
// target as empty as it was, to be tried again.
TEST_F(TransferTest, ACopyThatFailsLeavesNothingBehind) {
  ASSERT_TRUE(from_->AddUser("ada@example.org", "Ada", TokenHash(NewToken())).ok());
  velmora::testing::TestCluster().Sql(database_, "ALTER TABLE blocks ADD CONSTRAINT small CHECK (length(data) < 4)");
  const std::string ada = from_->FindUser("ada@example.org")->uid;
  const TestDag dag({"a much longer leaf"});
  const std::string request = *from_->OpenRequest(ada, "dir", dag.root.String());
  ASSERT_TRUE(from_->PutPart(request, dag.Blocks(), std::nullopt).ok());
  base::Status failed = Transfer();
  ASSERT_FALSE(failed.ok());
  EXPECT_TRUE(failed.error().message().starts_with("database: ")) << failed.error().message();
  EXPECT_TRUE(to_->ListUsers()->empty());
}

}  // namespace
}  // namespace velmora::store
