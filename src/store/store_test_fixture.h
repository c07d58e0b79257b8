// A database in a scratch directory for the store's tests, and the few
// facts most tests start from.
#ifndef VELMORA_STORE_STORE_TEST_FIXTURE_H_
#define VELMORA_STORE_STORE_TEST_FIXTURE_H_

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "store/sqlite.h"
#include "tests/support/scratch_dir.h"

namespace velmora::store {

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override { db_ = Reopen(); }

  std::unique_ptr<Database> Reopen() {
    db_.reset();
    base::Result<std::unique_ptr<Database>> db = Database::Open(file());
    EXPECT_TRUE(db.ok()) << (db.ok() ? "" : db.error().message());
    return db.ok() ? std::move(*db) : nullptr;
  }

  std::filesystem::path file() const { return dir_.path() / "velmora.db"; }

  // A single value of a query, as text.
  std::string Query(const std::string& sql) {
    std::string value;
    base::Status status = db_->Read([&](Connection& c) -> base::Status {
      base::Result<Statement> query = c.Prepare(sql);
      if (!query.ok()) return query.error();
      return query->Each([&](const Statement& row) { value = row.TextAt(0); });
    });
    EXPECT_TRUE(status.ok()) << sql;
    return value;
  }

  velmora::testing::ScratchDir dir_;
  std::unique_ptr<Database> db_;
};

}  // namespace velmora::store

#endif  // VELMORA_STORE_STORE_TEST_FIXTURE_H_
