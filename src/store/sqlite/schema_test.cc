/*
 * Tests that opening a store brings a database file of an earlier schema version to the current
 * one, keeping its data. A fixture builds a file in the version-one layout with raw SQLite and
 * records a chosen version. Each upgrade test then reopens it through the store and checks users,
 * token labels, history pins and block holdings. Other tests check that a newer version, a file
 * that is not a database and an unusable directory are each refused with their message. Upgrade
 * tests first reset store_ and remove file(), so the hand-built file replaces the one the
 * SqliteTest fixture opened.
 */
#include "store/sqlite/schema.h"

#include <gtest/gtest.h>

#include <sqlite3.h>


#include "ipfs/dag_pb.h"
#include "ipfs/unixfs.h"
#include "store/secrets.h"
#include "store/sqlite/sqlite_test_fixture.h"

namespace velmora::store::sqlite {
namespace {

using ipfs::Cid;

// Runs `sql` on a database file with raw SQLite, binding `blobs` to its
// parameters in order.
void RunSql(sqlite3* db, const std::string& sql, const std::vector<std::string>& blobs = {}) {
  sqlite3_stmt* stmt = nullptr;
  // ASSERT_EQ in a void helper returns from this helper only, so a failure here is reported but
  // the calling test goes on.
  ASSERT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  for (std::size_t i = 0; i < blobs.size(); ++i) {
    // SQLite numbers parameters from 1, hence i + 1; SQLITE_TRANSIENT makes SQLite copy the bytes,
    // so `blobs` need not outlive the statement.
    sqlite3_bind_blob(stmt, static_cast<int>(i) + 1, blobs[i].data(), static_cast<int>(blobs[i].size()),
                      SQLITE_TRANSIENT);
  }
  // Each statement must finish in a single step, so only statements that return no rows belong
  // here.
  EXPECT_EQ(sqlite3_step(stmt), SQLITE_DONE) << sql << ": " << sqlite3_errmsg(db);
  sqlite3_finalize(stmt);
}

// A database as the first release left it, with `version` recorded: a user
// with a token and a site deployed twice (two pins), an upload never
// committed, and the blocks of all three.
struct VersionOne {
  // Migration 0's SQL plus a hand-made schema_version table gives the version-one layout, whatever
  // `version` is recorded. The same tables can therefore pose as a later version or as one newer
  // than the program.
  VersionOne(const std::filesystem::path& file, int version) {
    token = NewToken();
    first = Cid::Sum(ipfs::kCodecRaw, "first deploy");
    leaf = Cid::Sum(ipfs::kCodecRaw, "a page");
    // The second deploy's root is a directory node with one link, to the leaf page, so a walk from
    // `second` reaches `leaf`; `first` and `stray` are raw blocks that reach only themselves.
    node = ipfs::EncodeDagPb({{leaf, "index.html", 6}}, ipfs::DirectoryData());
    second = Cid::Sum(ipfs::kCodecDagPb, node);
    stray = Cid::Sum(ipfs::kCodecRaw, "never committed");
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    // Migration 0 does not create schema_version (Migrate creates it with IF NOT EXISTS), so it is
    // made here before a version can be recorded.
    const std::string tables = Migrations()[0].sql + "CREATE TABLE schema_version (version INTEGER NOT NULL);";
    EXPECT_EQ(sqlite3_exec(db, tables.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
    sqlite3_free(error);
    RunSql(db, "INSERT INTO schema_version VALUES (" + std::to_string(version) + ")");
    RunSql(db, "INSERT INTO users VALUES ('u_old', 'old@example.org', 'Old', 1)");
    // 2001-09-09, 01:46:40 UTC
    RunSql(db, "INSERT INTO tokens VALUES (?, 'u_old', 1000000000)", {TokenHash(token)});
    RunSql(db, "INSERT INTO sites VALUES ('s_old', 'old-site', 'u_old', '" + second.String() + "', '{\"spa\":true}', 1)");
    RunSql(db, "INSERT INTO upload_requests VALUES ('r_1', 'u_old', 'public', '" + first.String() + "', 100)");
    RunSql(db, "INSERT INTO upload_requests VALUES ('r_2', 'u_old', 'public', '" + second.String() + "', 200)");
    RunSql(db, "INSERT INTO upload_requests VALUES ('r_3', 'u_old', 'other', '" + stray.String() + "', 300)");
    // Pins exist only for r_1 and r_2, so r_3 is the upload never committed. Pin times 101 and 201
    // precede deploy times 102 and 202, so migration 2 gives each deploy the pin of its root made
    // before it.
    RunSql(db, "INSERT INTO pins VALUES ('r_1', 'u_old', 'public', '" + first.String() + "', 101)");
    RunSql(db, "INSERT INTO pins VALUES ('r_2', 'u_old', 'public', '" + second.String() + "', 201)");
    // seq is left to SQLite, so the first deploy gets the lower seq and sorts as older.
    RunSql(db, "INSERT INTO deploys (site, root, project, time) VALUES ('s_old', '" + first.String() + "', '{}', 102)");
    RunSql(db, "INSERT INTO deploys (site, root, project, time) VALUES ('s_old', '" + second.String() +
                "', '{\"spa\":true}', 202)");
    for (const auto& [cid, data] : std::vector<std::pair<Cid, std::string>>{
             {first, "first deploy"}, {leaf, "a page"}, {second, node}, {stray, "never committed"}}) {
      // Blocks are keyed by the CID's byte form, as the version-one schema says.
      RunSql(db, "INSERT INTO blocks VALUES (?, ?)", {cid.bytes(), data});
    }
    sqlite3_close(db);
  }

  // `node` is kept so that a test can count the directory block's bytes.
  std::string token, node;
  Cid first, leaf, second, stray;
};

using SchemaTest = SqliteTest;

// An auto_vacuum of 2 is SQLite's incremental mode. Reopening a current database must not add a
// second schema_version row, because Migrate returns before rewriting it.
TEST_F(SchemaTest, ANewDatabaseIsCurrentInWalModeAndGivesSpaceBackIncrementally) {
  EXPECT_EQ(Query("SELECT version FROM schema_version"), std::to_string(CurrentVersion()));
  EXPECT_EQ(Query("PRAGMA journal_mode"), "wal");
  EXPECT_EQ(Query("PRAGMA auto_vacuum"), "2");
  Reopen();
  EXPECT_EQ(Query("SELECT count(*) FROM schema_version"), "1");
}

TEST_F(SchemaTest, ADatabaseOfTheFirstVersionOpensAndKeepsItsData) {
  store_.reset();
  std::filesystem::remove(file());
  VersionOne old(file(), 1);
  Reopen();
  ASSERT_NE(store_, nullptr);
  EXPECT_EQ(Query("SELECT version FROM schema_version"), std::to_string(CurrentVersion()));
  EXPECT_EQ(Query("PRAGMA auto_vacuum"), "2");
  // The user, its token (with the label it would have had) and its site.
  base::Result<TokenOwner> owner = store_->UserByTokenHash(TokenHash(old.token));
  ASSERT_TRUE(owner.ok());
  EXPECT_EQ(owner->user.email, "old@example.org");
  // The token was created at 1000000000, its user's first that day, so migration 2 labels it the
  // day's date, "-" and row number 1. The upper-case address still finds the user.
  EXPECT_EQ(store_->ListTokens("OLD@example.org")->at(0).label, "2001-09-09-1");
  base::Result<std::optional<Deployed>> deployed = store_->DeployedSite("old-site");
  ASSERT_TRUE(deployed.ok() && deployed->has_value());
  EXPECT_EQ((*deployed)->root, old.second.String());
  // `since` comes from sites.changed, which migration 2 sets to the latest deploy time of the
  // site, 202.
  EXPECT_EQ((*deployed)->since, 202);
  // The history, each entry holding its pin, and the blocks each pin reaches.
  base::Result<std::vector<HistoryEntry>> history = store_->History("old-site");
  ASSERT_TRUE(history.ok());
  ASSERT_EQ(history->size(), 2u);
  // History lists newest first, so entry 0 is the second deploy, credited to the site's owner that
  // migration 2 wrote into deploys.uid.
  EXPECT_EQ((*history)[0].by, "old@example.org");
  EXPECT_EQ((*history)[1].root, old.first.String());
  const std::vector<Pin> pins = *store_->PinsOf("u_old");
  // Both pins are held by deploys, so migration 2 marks each adopted.
  for (const Pin& pin : pins) EXPECT_TRUE(pin.adopted) << pin.root;
  // The leaf is reached only through r_2's directory, as recorded by RecordPinBlocks during the
  // upgrade; `stray` belongs to no pin.
  EXPECT_TRUE(*store_->IsReached(old.leaf));
  EXPECT_FALSE(*store_->IsReached(old.stray));
  EXPECT_TRUE(store_->Check()->empty());
  // The old upload never committed holds nothing: its block is garbage.
  base::Result<CollectedBatch> batch = store_->CollectBlocks("", 100);
  ASSERT_TRUE(batch.ok());
  EXPECT_EQ(batch->blocks, 1);
  EXPECT_FALSE(store_->Get(old.stray).ok());
  // Dropping the first deploy from the history releases its pin.
  EXPECT_EQ(store_->TrimHistories(1)->pins, 1);
  EXPECT_FALSE(*store_->IsPinnedRoot(old.first.String()));
  // The old database takes new writes and opens again as it is.
  EXPECT_TRUE(store_->AddToken("old@example.org", TokenHash(NewToken()), "").ok());
  EXPECT_TRUE(store_->AddDomain("old-site", "old.example.org").ok());
  Reopen();
  EXPECT_EQ(*store_->SiteOfDomain("old.example.org"), "old-site");
  EXPECT_EQ(store_->ListTokens("old@example.org")->size(), 2u);
}

TEST_F(SchemaTest, AnUpgradeKeepsWhatADamagedPinReachesAndTheCheckNamesTheRest) {
  store_.reset();
  std::filesystem::remove(file());
  VersionOne old(file(), 1);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file().c_str(), &db), SQLITE_OK);
  // Deleting the leaf damages r_2's DAG. The upgrade still records what it can reach, `second`
  // itself, and the check names the missing leaf against pin r_2.
  RunSql(db, "DELETE FROM blocks WHERE cid = ?", {old.leaf.bytes()});
  sqlite3_close(db);
  Reopen();
  ASSERT_NE(store_, nullptr);
  EXPECT_TRUE(*store_->IsReached(old.second));
  EXPECT_EQ(*store_->Check(), std::vector<std::string>{"pin r_2: block " + old.leaf.String() + " is missing"});
}

TEST_F(SchemaTest, AnUpgradeFromTheThirdVersionKeepsWhatPinsReachAndWhatUploadsInProgressHold) {
  store_.reset();
  std::filesystem::remove(file());
  // Version 3 is recorded, but the file has only version-one tables; migrations 1 and 2 are run by
  // hand to add the third version's tables, so only migration 3 remains for Migrate.
  VersionOne old(file(), 3);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file().c_str(), &db), SQLITE_OK);
  for (int version = 1; version < 3; ++version) {
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(db, Migrations()[version].sql.c_str(), nullptr, nullptr, &error), SQLITE_OK)
        << (error ? error : "");
    sqlite3_free(error);
  }
  // The first pin reaches its one block, the second its directory and page;
  // the upload never committed holds its block.
  RunSql(db, "INSERT INTO pin_blocks VALUES ('r_1', ?)", {old.first.bytes()});
  RunSql(db, "INSERT INTO pin_blocks VALUES ('r_2', ?)", {old.second.bytes()});
  RunSql(db, "INSERT INTO pin_blocks VALUES ('r_2', ?)", {old.leaf.bytes()});
  RunSql(db, "INSERT INTO request_blocks VALUES (?, 'r_3')", {old.stray.bytes()});
  sqlite3_close(db);
  Reopen();
  ASSERT_NE(store_, nullptr);
  EXPECT_EQ(Query("SELECT version FROM schema_version"), std::to_string(CurrentVersion()));
  for (const Cid& cid : {old.first, old.second, old.leaf}) EXPECT_TRUE(*store_->IsReached(cid)) << cid.String();
  EXPECT_FALSE(*store_->IsReached(old.stray));
  EXPECT_TRUE(store_->Check()->empty());
  // All four blocks count toward the user's bytes: three through committed pins and `stray`
  // through the uncommitted r_3.
  const std::int64_t all = static_cast<std::int64_t>(std::string("first deploy").size() + std::string("a page").size() +
                                                     old.node.size() + std::string("never committed").size());
  EXPECT_EQ(store_->ListUsers()->at(0).used, all);
  // The collector leaves every block: each is held.
  EXPECT_EQ(store_->CollectBlocks("", 100)->blocks, 0);
  // The upload goes on where it was: its commit finds its block.
  base::Result<CommitOutcome> committed = store_->Commit("r_3");
  ASSERT_TRUE(committed.ok()) << committed.error().message();
  EXPECT_FALSE(committed->missing.has_value());
  EXPECT_TRUE(*store_->IsReached(old.stray));
  EXPECT_EQ(store_->ListUsers()->at(0).used, all);
}

TEST_F(SchemaTest, RefusesADatabaseOfALaterVersion) {
  store_.reset();
  std::filesystem::remove(file());
  // Migrate compares versions before running any migration, and the store's Open passes its
  // message through unchanged.
  VersionOne old(file(), CurrentVersion() + 1);
  base::Result<std::unique_ptr<SqliteStore>> store = SqliteStore::Open(file());
  ASSERT_FALSE(store.ok());
  EXPECT_EQ(store.error().message(), "database version " + std::to_string(CurrentVersion() + 1) +
                                         " is newer than this program");
}

TEST_F(SchemaTest, RefusesAFileThatIsNotADatabase) {
  store_.reset();
  std::filesystem::remove(file());
  std::FILE* f = std::fopen(file().c_str(), "wb");
  // The text is too long to be taken for an empty file, so SQLite reads it as a damaged header;
  // the store prefixes SQLite's message with "database: ".
  std::fputs("this is not a database, only some text long enough to fill a header...........", f);
  std::fclose(f);
  base::Result<std::unique_ptr<SqliteStore>> store = SqliteStore::Open(file());
  ASSERT_FALSE(store.ok());
  EXPECT_EQ(store.error().message(), "database: file is not a database");
}

TEST_F(SchemaTest, RefusesADirectoryThatCannotHoldTheFile) {
  // The parent directory does not exist, so SQLite cannot create the file.
  base::Result<std::unique_ptr<SqliteStore>> store = SqliteStore::Open(dir_.path() / "missing" / "velmora.db");
  ASSERT_FALSE(store.ok());
  EXPECT_EQ(store.error().message(), "database: unable to open database file");
}

}  // namespace
}  // namespace velmora::store::sqlite
