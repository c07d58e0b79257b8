// A SQLite store in a scratch directory for the tests of this
// implementation, with the database underneath open to SQL.
#ifndef VELMORA_STORE_SQLITE_SQLITE_TEST_FIXTURE_H_
#define VELMORA_STORE_SQLITE_SQLITE_TEST_FIXTURE_H_

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "store/sqlite/sqlite_store.h"
#include "tests/support/scratch_dir.h"

namespace velmora::store::sqlite {

class SqliteTest : public ::testing::Test {
 protected:
  void SetUp() override { Reopen(); }

  void Reopen() {
    store_.reset();
    base::Result<std::unique_ptr<SqliteStore>> store = SqliteStore::Open(file());
    ASSERT_TRUE(store.ok()) << store.error().message();
    store_ = std::move(*store);
  }

  std::filesystem::path file() const { return dir_.path() / "velmora.db"; }

  // A single value of a query, as text.
  std::string Query(const std::string& sql) {
    std::string value;
    base::Status status = store_->database().Read([&](Connection& c) -> base::Status {
      base::Result<Statement> query = c.Prepare(sql);
      if (!query.ok()) return query.error();
      return query->Each([&](const Statement& row) { value = row.TextAt(0); });
    });
    EXPECT_TRUE(status.ok()) << sql;
    return value;
  }

  void Exec(const std::string& sql) {
    base::Status status = store_->database().Write([&](Connection& c) { return c.Exec(sql); });
    ASSERT_TRUE(status.ok()) << sql << ": " << status.error().message();
  }

  velmora::testing::ScratchDir dir_;
  std::unique_ptr<SqliteStore> store_;
};

}  // namespace velmora::store::sqlite

#endif  // VELMORA_STORE_SQLITE_SQLITE_TEST_FIXTURE_H_
