#include "store/sqlite/checkpointer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "store/sqlite/database.h"
#include "tests/support/scratch_dir.h"

namespace velmora::store::sqlite {
namespace {

using std::chrono::milliseconds;

constexpr std::int64_t kPage = 65536;             // a new file's page size
constexpr std::int64_t kBlob = 200 * 1024;       // one row: four pages with its overflow
constexpr std::int64_t kNever = std::int64_t{1} << 40;
constexpr milliseconds kLong{3'600'000};

class CheckpointerTest : public ::testing::Test {
 protected:
  void Open(const CheckpointPolicy& policy) {
    base::Result<std::unique_ptr<Database>> db = Database::Open(file(), policy);
    ASSERT_TRUE(db.ok()) << db.error().message();
    db_ = std::move(*db);
    Write(1, "CREATE TABLE IF NOT EXISTS scratch (b BLOB)");
  }

  // `rows` commits, each of one row of kBlob bytes, or of `sql` when given.
  void Write(int rows, const std::string& sql = "INSERT INTO scratch VALUES (zeroblob(" + std::to_string(kBlob) + "))") {
    for (int i = 0; i < rows; ++i) {
      base::Status status = db_->Write([&](Connection& c) { return c.Exec(sql); });
      ASSERT_TRUE(status.ok()) << status.error().message();
    }
  }

  std::filesystem::path file() const { return dir_.path() / "velmora.db"; }
  // The bytes the database file holds: what has been copied out of the log.
  std::int64_t FileBytes() const { return static_cast<std::int64_t>(std::filesystem::file_size(file())); }

  // Whether the file grows to hold `bytes` within five seconds.
  bool FileReaches(std::int64_t bytes) const {
    for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5); std::chrono::steady_clock::now() < end;) {
      if (FileBytes() >= bytes) return true;
      std::this_thread::sleep_for(milliseconds(10));
    }
    return FileBytes() >= bytes;
  }

  std::int64_t RowCount() {
    std::int64_t count = -1;
    base::Status status = db_->Read([&](Connection& c) -> base::Status {
      base::Result<Statement> query = c.Prepare("SELECT count(*) FROM scratch");
      if (!query.ok()) return query.error();
      return query->Each([&](const Statement& row) { count = row.IntAt(0); });
    });
    EXPECT_TRUE(status.ok());
    return count;
  }

  velmora::testing::ScratchDir dir_;
  std::unique_ptr<Database> db_;
};

TEST_F(CheckpointerTest, WhileTheWriterWritesTheLogKeepsWhatItCommitted) {
  Open({.batch = 4 * kPage, .busy = kNever, .cap = kNever, .quiet = kLong});
  const std::int64_t empty = FileBytes();
  Write(8);
  std::this_thread::sleep_for(milliseconds(200));
  EXPECT_EQ(FileBytes(), empty);
  EXPECT_EQ(RowCount(), 8);
}

TEST_F(CheckpointerTest, ThePausedWritersLogIsCopiedIntoTheFile) {
  Open({.batch = 4 * kPage, .busy = kNever, .cap = kNever, .quiet = milliseconds(50)});
  Write(8);
  EXPECT_TRUE(FileReaches(8 * kBlob)) << FileBytes();
}

TEST_F(CheckpointerTest, ALogPastItsBusySizeIsCopiedWithoutAPause) {
  Open({.batch = 4 * kPage, .busy = 8 * kPage, .cap = kNever, .quiet = kLong});
  Write(8);
  // The last commit or two may wait in the log for the next copy.
  EXPECT_TRUE(FileReaches(6 * kBlob)) << FileBytes();
}

TEST_F(CheckpointerTest, TheCommitThatFillsTheLogPastItsCapCopiesItAtOnce) {
  Open({.batch = kNever, .busy = kNever, .cap = 8 * kPage, .quiet = kLong});
  Write(8);
  // Copied by the writer itself, before its Write returned (all but the
  // last commit or two).
  EXPECT_GE(FileBytes(), 6 * kBlob);
}

TEST_F(CheckpointerTest, ALogTooSmallForACopyStaysUntilClosed) {
  Open({.batch = 1000 * kPage, .busy = kNever, .cap = kNever, .quiet = milliseconds(1)});
  const std::int64_t empty = FileBytes();
  Write(2);
  std::this_thread::sleep_for(milliseconds(200));
  EXPECT_EQ(FileBytes(), empty);
  db_.reset();  // the last connection copies the log as it closes
  EXPECT_GE(FileBytes(), 2 * kBlob);
  Open({});
  EXPECT_EQ(RowCount(), 2);
}

}  // namespace
}  // namespace velmora::store::sqlite
