// What only the SQLite store shows: its transactions undone whole, and its
// check finding what a damaged file lacks.
#include <gtest/gtest.h>

#include "store/secrets.h"
#include "store/sqlite/sqlite_test_fixture.h"

namespace velmora::store::sqlite {
namespace {

using ipfs::Cid;

class SqliteStoreTest : public SqliteTest {
 protected:
  void SetUp() override {
    SqliteTest::SetUp();
    ASSERT_TRUE(store_->AddUser("ada@example.org", "", TokenHash(NewToken())).ok());
    uid_ = store_->FindUser("ada@example.org")->uid;
  }
  std::string uid_;
};

TEST_F(SqliteStoreTest, AFailedPartStoresNothing) {
  // The second insert of the part broken by a trigger: the first block of
  // the part must not stay either.
  Exec("CREATE TRIGGER refuse_b BEFORE INSERT ON blocks WHEN NEW.data = CAST('b' AS BLOB) "
       "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  const Cid a = Cid::Sum(ipfs::kCodecRaw, "a"), b = Cid::Sum(ipfs::kCodecRaw, "b");
  base::Result<std::string> request = store_->OpenRequest(uid_, "dir", a.String());
  ASSERT_TRUE(request.ok());
  base::Status status = store_->PutPart(*request, {{&a, "a"}, {&b, "b"}});
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().message(), "database: refused");
  EXPECT_EQ(store_->Stats()->blocks, 0);
}

TEST_F(SqliteStoreTest, TheCheckFindsAPinWhoseBlockIsGone) {
  const Cid leaf = Cid::Sum(ipfs::kCodecRaw, "leaf");
  base::Result<std::string> request = store_->OpenRequest(uid_, "dir", leaf.String());
  ASSERT_TRUE(request.ok());
  ASSERT_TRUE(store_->PutPart(*request, {{&leaf, "leaf"}}).ok());
  ASSERT_FALSE(store_->Commit(*request)->missing);
  EXPECT_TRUE(store_->Check()->empty());
  Exec("DELETE FROM blocks");
  base::Result<std::vector<std::string>> problems = store_->Check();
  ASSERT_TRUE(problems.ok());
  EXPECT_EQ(*problems, std::vector<std::string>{"pin " + *request + ": block " + leaf.String() + " is missing"});
}

}  // namespace
}  // namespace velmora::store::sqlite
