#include "store/sqlite/schema.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include "store/secrets.h"
#include "store/sqlite/sqlite_test_fixture.h"

namespace velmora::store::sqlite {
namespace {

// Writes a database file as the first release of the schema left it: the
// version-1 tables, `version` recorded, and one user with a site.
void WriteVersionOne(const std::filesystem::path& file, int version) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  std::string sql = Migrations()[0] +
                    "CREATE TABLE schema_version (version INTEGER NOT NULL);"
                    "INSERT INTO schema_version VALUES (" + std::to_string(version) + ");"
                    "INSERT INTO users VALUES ('u_old', 'old@example.org', 'Old', 1);"
                    "INSERT INTO sites VALUES ('s_old', 'old-site', 'u_old', 'bafyroot', '{}', 1);";
  char* error = nullptr;
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
  sqlite3_free(error);
  sqlite3_close(db);
}

using SchemaTest = SqliteTest;

TEST_F(SchemaTest, NewDatabaseIsCurrentAndInWalMode) {
  EXPECT_EQ(Query("SELECT version FROM schema_version"), std::to_string(CurrentVersion()));
  EXPECT_EQ(Query("PRAGMA journal_mode"), "wal");
  Reopen();
  EXPECT_EQ(Query("SELECT count(*) FROM schema_version"), "1");
}

TEST_F(SchemaTest, OpensADatabaseOfTheFirstVersionAndKeepsItsData) {
  store_.reset();
  std::filesystem::remove(file());
  WriteVersionOne(file(), 1);
  Reopen();
  ASSERT_NE(store_, nullptr);
  EXPECT_EQ(Query("SELECT version FROM schema_version"), std::to_string(CurrentVersion()));
  base::Result<std::vector<Site>> sites = store_->ListSites();
  ASSERT_TRUE(sites.ok());
  ASSERT_EQ(sites->size(), 1u);
  EXPECT_EQ((*sites)[0].name, "old-site");
  EXPECT_EQ((*sites)[0].owner_email, "old@example.org");
  EXPECT_EQ((*sites)[0].root, "bafyroot");
  // The old database takes new writes.
  EXPECT_TRUE(store_->AddToken("old@example.org", TokenHash(NewToken())).ok());
}

TEST_F(SchemaTest, RefusesADatabaseOfALaterVersion) {
  store_.reset();
  std::filesystem::remove(file());
  WriteVersionOne(file(), CurrentVersion() + 1);
  base::Result<std::unique_ptr<SqliteStore>> store = SqliteStore::Open(file());
  ASSERT_FALSE(store.ok());
  EXPECT_EQ(store.error().message(), "database version " + std::to_string(CurrentVersion() + 1) +
                                         " is newer than this program");
}

TEST_F(SchemaTest, RefusesAFileThatIsNotADatabase) {
  store_.reset();
  std::filesystem::remove(file());
  std::FILE* f = std::fopen(file().c_str(), "wb");
  std::fputs("this is not a database, only some text long enough to fill a header...........", f);
  std::fclose(f);
  base::Result<std::unique_ptr<SqliteStore>> store = SqliteStore::Open(file());
  ASSERT_FALSE(store.ok());
  EXPECT_EQ(store.error().message(), "database: file is not a database");
}

TEST_F(SchemaTest, RefusesADirectoryThatCannotHoldTheFile) {
  base::Result<std::unique_ptr<SqliteStore>> store = SqliteStore::Open(dir_.path() / "missing" / "velmora.db");
  ASSERT_FALSE(store.ok());
  EXPECT_EQ(store.error().message(), "database: unable to open database file");
}

}  // namespace
}  // namespace velmora::store::sqlite
