/*
 * Tests Migrate and CheckSchema on a database that has no schema. Alongside the real migrations it
 * uses two small lists, kFirst and kSecond, which act as an older and a newer release. The tests
 * check the exact messages and the versions returned, and that migrations started at the same
 * moment run only once.
 */
#include "store/postgresql/schema.h"

#include <gtest/gtest.h>

#include <thread>

#include "store/postgresql/postgres_test_fixture.h"

namespace velmora::store::postgresql {
namespace {

class PostgresSchema : public PostgresTest {
 protected:
  // Each test starts where no schema_version exists, as the "missing" message of the first check
  // shows.
  bool Empty() const override { return true; }

  void SetUp() override {
    PostgresTest::SetUp();
    c_ = Connect();
    ASSERT_NE(c_, nullptr);
  }

  // Turns the status into its message, or "ok" on success, so tests compare whole messages.
  std::string CheckText(const std::vector<std::string>& migrations) {
    base::Status status = CheckSchema(*c_, migrations);
    return status.ok() ? "ok" : status.error().message();
  }

  std::unique_ptr<Connection> c_;
};

// Two releases: the first makes a table, the second another.
const std::vector<std::string> kFirst = {"CREATE TABLE a (x int)"};
// Its first migration repeats kFirst's, because a released migration never changes; the insert
// leaves a value that shows migration 2 ran.
const std::vector<std::string> kSecond = {"CREATE TABLE a (x int)", "CREATE TABLE b (y int); INSERT INTO b VALUES (7)"};

TEST_F(PostgresSchema, MigrateMakesTheSchemaOnceAndServeTakesOnlyItsOwnVersion) {
  EXPECT_EQ(CheckText(Migrations()), "database schema missing: run velmora-service migrate");
  base::Result<Migrated> made = Migrate(*c_);
  ASSERT_TRUE(made.ok()) << made.error().message();
  EXPECT_EQ(made->from, 0);
  EXPECT_EQ(made->to, static_cast<int>(Migrations().size()));
  EXPECT_EQ(CheckText(Migrations()), "ok");
  base::Result<Migrated> again = Migrate(*c_);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again->from, again->to);
}

TEST_F(PostgresSchema, AnOlderDatabaseIsUpgradedAndANewerOneRefused) {
  ASSERT_TRUE(Migrate(*c_, kFirst).ok());
  EXPECT_EQ(CheckText(kFirst), "ok");
  EXPECT_EQ(CheckText(kSecond),
            "database schema version 1 is older than this program's 2: run velmora-service migrate");

  base::Result<Migrated> upgraded = Migrate(*c_, kSecond);
  ASSERT_TRUE(upgraded.ok()) << upgraded.error().message();
  EXPECT_EQ(upgraded->from, 1);
  EXPECT_EQ(upgraded->to, 2);
  EXPECT_EQ(Sql("SELECT y FROM b"), "7\n");

  const std::string newer = "database schema version 2 is newer than this program's 1: upgrade velmora-service";
  EXPECT_EQ(CheckText(kFirst), newer);
  base::Result<Migrated> downgrade = Migrate(*c_, kFirst);
  ASSERT_FALSE(downgrade.ok());
  EXPECT_EQ(downgrade.error().message(), newer);
  EXPECT_EQ(Sql("SELECT version FROM schema_version"), "2\n");
}

TEST_F(PostgresSchema, AFailedMigrationChangesNothing) {
  // The second migration fails on the table the first one made, and afterwards neither a nor
  // schema_version exists.
  base::Result<Migrated> failed = Migrate(*c_, {"CREATE TABLE a (x int)", "CREATE TABLE a (x int)"});
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().message(), "database: relation \"a\" already exists");
  EXPECT_EQ(Sql("SELECT count(*) FROM pg_tables WHERE tablename IN ('a', 'schema_version')"), "0\n");
  EXPECT_EQ(CheckText(kFirst), "database schema missing: run velmora-service migrate");
}

// Several processes started at once, each migrating first: one migrates,
// the others wait for it and find nothing to do.
TEST_F(PostgresSchema, MigrationsStartedAtOnceRunOnce) {
  std::vector<std::unique_ptr<Connection>> connections;
  for (int i = 0; i < 3; ++i) connections.push_back(Connect());
  // Each slot starts as an error, so a slot that no thread wrote fails the check.
  std::vector<base::Result<Migrated>> results(connections.size(), base::Error("not run"));
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < connections.size(); ++i) {
    // i is captured by value, so each thread writes only its own slot.
    threads.emplace_back([&, i] { results[i] = Migrate(*connections[i]); });
  }
  for (std::thread& t : threads) t.join();
  int migrated = 0;
  for (const base::Result<Migrated>& result : results) {
    ASSERT_TRUE(result.ok()) << result.error().message();
    // Only the process that found version 0 counts; the others saw from equal to to.
    migrated += result->from == 0;
  }
  EXPECT_EQ(migrated, 1);
  EXPECT_EQ(CheckText(Migrations()), "ok");
}

}  // namespace
}  // namespace velmora::store::postgresql
