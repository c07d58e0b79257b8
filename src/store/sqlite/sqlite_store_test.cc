// What only the SQLite store shows: its transactions undone whole, its
// files private, its generation moved by other processes, space given back
// to the file system, backups, a full disk, and its check finding what a
// damaged file lacks.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>

#include "store/clock.h"
#include "store/secrets.h"
#include "store/sqlite/sqlite_test_fixture.h"

namespace velmora::store::sqlite {
namespace {

using ipfs::Cid;

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class SqliteStoreTest : public SqliteTest {
 protected:
  void SetUp() override {
    SqliteTest::SetUp();
    ASSERT_TRUE(store_->AddUser("ada@example.org", "", TokenHash(NewToken())).ok());
    uid_ = store_->FindUser("ada@example.org")->uid;
  }

  // Puts `count` distinct blocks of `size` bytes in one part of a request
  // that is never committed.
  std::string PutNoise(int count, std::size_t size) {
    std::vector<std::string> data;
    std::vector<Cid> cids;
    for (int i = 0; i < count; ++i) {
      data.push_back(std::string(size, static_cast<char>('a' + i % 26)) + std::to_string(i));
      cids.push_back(Cid::Sum(ipfs::kCodecRaw, data.back()));
    }
    std::vector<BlockRef> blocks;
    for (int i = 0; i < count; ++i) blocks.push_back({&cids[i], data[i]});
    base::Result<std::string> request = store_->OpenRequest(uid_, "noise", cids[0].String());
    EXPECT_TRUE(request.ok());
    base::Status put = store_->PutPart(*request, blocks, std::nullopt);
    EXPECT_TRUE(put.ok()) << put.error().message();
    return *request;
  }

  std::uintmax_t Size(const std::string& suffix = "") {
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(file().string() + suffix, ec);
    return ec ? 0 : size;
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
  base::Status status = store_->PutPart(*request, {{&a, "a"}, {&b, "b"}}, std::nullopt);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().message(), "database: refused");
  EXPECT_EQ(store_->Stats()->blocks, 0);
}

TEST_F(SqliteStoreTest, TheCheckFindsAPinWhoseBlockIsGone) {
  const Cid leaf = Cid::Sum(ipfs::kCodecRaw, "leaf");
  base::Result<std::string> request = store_->OpenRequest(uid_, "dir", leaf.String());
  ASSERT_TRUE(request.ok());
  ASSERT_TRUE(store_->PutPart(*request, {{&leaf, "leaf"}}, std::nullopt).ok());
  ASSERT_FALSE(store_->Commit(*request)->missing);
  EXPECT_TRUE(store_->Check()->empty());
  Exec("DELETE FROM blocks");
  base::Result<std::vector<std::string>> problems = store_->Check();
  ASSERT_TRUE(problems.ok());
  EXPECT_EQ(*problems, std::vector<std::string>{"pin " + *request + ": block " + leaf.String() + " is missing"});
}

// With the file of its commit counter, and without it (a directory stands
// in its way: the store then asks SQLite), every commit is seen.
TEST_F(SqliteStoreTest, TheGenerationMovesWithEveryCommitOfAnyConnection) {
  for (bool counted : {true, false}) {
    SCOPED_TRACE(counted);
    if (!counted) {
      store_.reset();
      std::filesystem::remove(file().string() + "-generation");
      std::filesystem::create_directory(file().string() + "-generation");
      Reopen();
    }
    base::Result<std::unique_ptr<SqliteStore>> other = SqliteStore::Open(file());
    ASSERT_TRUE(other.ok());
    const std::string email = counted ? "bob@example.org" : "cy@example.org";
    const std::uint64_t before = store_->Generation();
    EXPECT_EQ(store_->Generation(), before);
    ASSERT_TRUE((*other)->AddUser(email, "", TokenHash(NewToken())).ok());
    const std::uint64_t after_other = store_->Generation();
    EXPECT_NE(after_other, before);
    ASSERT_TRUE(store_->SetQuota(email, 1).ok());
    EXPECT_NE(store_->Generation(), after_other);
  }
}

TEST_F(SqliteStoreTest, PingFailsWhenTheFileWasMovedAway) {
  EXPECT_TRUE(store_->Ping().ok());
  std::filesystem::rename(file(), file().string() + ".moved");
  base::Status moved = store_->Ping();
  ASSERT_FALSE(moved.ok());
  EXPECT_EQ(moved.error().message(), "database: " + file().string() + " is no longer the file this process opened");
  std::filesystem::rename(file().string() + ".moved", file());
  EXPECT_TRUE(store_->Ping().ok());
}

TEST_F(SqliteStoreTest, TheFileAndItsCompanionsAreReadableByTheirOwnerOnly) {
  std::filesystem::permissions(dir_.path(), std::filesystem::perms::all & ~std::filesystem::perms::others_write);
  auto mode = [&](const std::string& suffix) {
    struct stat st {};
    EXPECT_EQ(::stat((file().string() + suffix).c_str(), &st), 0) << suffix;
    return st.st_mode & 0777;
  };
  const char* const kSuffixes[] = {"", "-wal", "-shm", "-generation"};
  for (const char* suffix : kSuffixes) EXPECT_EQ(mode(suffix), 0600u) << suffix;
  // Files an earlier release left readable to all are made private.
  for (const char* suffix : kSuffixes) ::chmod((file().string() + suffix).c_str(), 0644);
  Reopen();
  for (const char* suffix : kSuffixes) EXPECT_EQ(mode(suffix), 0600u) << suffix;
}

TEST_F(SqliteStoreTest, TheSpaceOfCollectedBlocksGoesBackToTheFileSystem) {
  PutNoise(64, 128 << 10);  // 8 MiB
  const std::uintmax_t kept = Size("-wal") + Size();
  ASSERT_GT(kept, 8u << 20);
  ASSERT_EQ(*store_->ExpireRequests(NowSeconds() + 1), 1);
  base::Result<CollectedBatch> batch = store_->CollectBlocks("", 1000);
  ASSERT_TRUE(batch.ok());
  EXPECT_EQ(batch->blocks, 64);
  EXPECT_EQ(batch->bytes, 64 * ((128 << 10) + 1) + 54 * 1);  // the suffixes "0".."63"
  int steps = 0;
  for (bool more = true; more; ++steps) more = *store_->ReturnSpace(1 << 20);
  EXPECT_GT(steps, 2);
  // What stays is the tables' own pages (64 KiB each) and no log.
  EXPECT_LT(Size() + Size("-wal"), kept / 3);
  EXPECT_EQ(Size("-wal"), 0u);
  EXPECT_EQ(Query("PRAGMA freelist_count"), "0");
  EXPECT_EQ(Query("PRAGMA integrity_check"), "ok");
}

TEST_F(SqliteStoreTest, ABackupIsAWholeCopyThatOpensAsItWas) {
  const Cid leaf = Cid::Sum(ipfs::kCodecRaw, "leaf");
  base::Result<std::string> request = store_->OpenRequest(uid_, "dir", leaf.String());
  ASSERT_TRUE(store_->PutPart(*request, {{&leaf, "leaf"}}, std::nullopt).ok());
  ASSERT_FALSE(store_->Commit(*request)->missing);
  const std::filesystem::path copy = dir_.path() / "copy" / "velmora.db";
  std::filesystem::create_directories(copy.parent_path());
  ASSERT_TRUE(store_->Backup(copy).ok());
  // A change after the backup is not in it.
  ASSERT_TRUE(store_->AddUser("bob@example.org", "", TokenHash(NewToken())).ok());
  struct stat st {};
  ASSERT_EQ(::stat(copy.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  base::Result<std::unique_ptr<SqliteStore>> restored = SqliteStore::Open(copy);
  ASSERT_TRUE(restored.ok());
  EXPECT_EQ((*restored)->ListUsers()->size(), 1u);
  EXPECT_EQ(*(*restored)->Get(leaf), "leaf");
  EXPECT_TRUE((*restored)->Check()->empty());
  // Nothing but the copy is left beside it.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(copy.parent_path())) {
    names.push_back(entry.path().filename().string());
  }
  EXPECT_TRUE(std::find(names.begin(), names.end(), "velmora.db") != names.end());
  for (const std::string& name : names) EXPECT_FALSE(name.starts_with(".velmora.db.partial")) << name;

  struct Case {
    std::filesystem::path to;
    std::string error;
  } cases[] = {{file(), "backup: " + file().string() + " is the database itself"},
               {dir_.path(), "backup: " + dir_.path().string() + " is a directory"},
               {dir_.path() / "missing" / "copy.db",
                "backup: cannot write " + (dir_.path() / "missing" / "copy.db").string() + ": No such file or directory"}};
  for (const Case& c : cases) {
    base::Status refused = store_->Backup(c.to);
    ASSERT_FALSE(refused.ok()) << c.to;
    EXPECT_EQ(refused.error().message(), c.error);
  }
}

// A part that would pass a limit on file sizes (as a full disk would) is
// refused as out of space, stores nothing, and the store goes on.
TEST_F(SqliteStoreTest, APartPastALimitOnFileSizesIsOutOfSpace) {
  const std::string request = PutNoise(1, 10);
  store_.reset();
  auto fill_past_the_limit = [&] {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{4u << 20, 4u << 20};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    Reopen();
    std::vector<std::string> data;
    std::vector<Cid> cids;
    for (int i = 0; i < 48; ++i) {
      data.push_back(std::string(128 << 10, 'x') + std::to_string(i));
      cids.push_back(Cid::Sum(ipfs::kCodecRaw, data.back()));
    }
    std::vector<BlockRef> blocks;
    for (int i = 0; i < 48; ++i) blocks.push_back({&cids[i], data[i]});
    base::Status put = store_->PutPart(request, blocks, std::nullopt);
    const bool refused = !put.ok() && put.error().message() == kOutOfSpace;
    const bool nothing = !store_->Get(cids[0]).ok() && store_->Stats()->blocks == 1;
    const bool goes_on = store_->AddToken("ada@example.org", TokenHash(NewToken()), "").ok();
    std::_Exit(refused && nothing && goes_on ? 0 : 1);
  };
  EXPECT_EXIT(fill_past_the_limit(), ::testing::ExitedWithCode(0), "");
}

TEST_F(SqliteTest, OnlyTheHashOfATokenIsInTheFiles) {
  const std::string token = NewToken();
  ASSERT_TRUE(store_->AddUser("ada@example.org", "Ada", TokenHash(token)).ok());
  EXPECT_EQ(store_->UserByTokenHash(TokenHash(token))->user.email, "ada@example.org");
  // The token is nowhere in the database's files.
  store_.reset();
  std::string bytes = ReadFile(file()) + ReadFile(file().string() + "-wal");
  EXPECT_EQ(bytes.find(token), std::string::npos);
  EXPECT_EQ(bytes.find(token.substr(3)), std::string::npos);
  EXPECT_NE(bytes.find(TokenHash(token)), std::string::npos);
}

}  // namespace
}  // namespace velmora::store::sqlite
