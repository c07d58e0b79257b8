/*
 * Tests the Pool against a fresh database: the connection limit across threads, replacing
 * connections the server ended, failing and recovering while the database refuses connections,
 * rolling back a failed transaction, and a failed login at Open. BackendOf returns the server
 * process id, which tells connections apart.
 */
#include "store/postgresql/pool.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <thread>

#include "store/postgresql/postgres_test_fixture.h"

namespace velmora::store::postgresql {
namespace {

using ::testing::HasSubstr;

class PostgresPool : public PostgresTest {
 protected:
  std::unique_ptr<Pool> OpenPool(std::size_t size) {
    base::Result<std::unique_ptr<Pool>> pool = Pool::Open(url(), size);
    EXPECT_TRUE(pool.ok()) << (pool.ok() ? "" : pool.error().message());
    return pool.ok() ? std::move(*pool) : nullptr;
  }

  // The server process behind the connection that runs the work.
  static base::Status BackendOf(Pool& pool, std::int64_t* pid) {
    return pool.Run([pid](Connection& c) -> base::Status {
      base::Result<Rows> rows = c.Run("SELECT pg_backend_pid()");
      if (!rows.ok()) return rows.error();
      *pid = rows->Int(0, 0);
      return base::OkStatus();
    });
  }
};

TEST_F(PostgresPool, ManyThreadsShareAtMostSizeConnections) {
  std::unique_ptr<Pool> pool = OpenPool(2);
  ASSERT_NE(pool, nullptr);
  std::mutex mu;
  std::set<std::int64_t> backends;
  std::vector<std::thread> threads;
  // Six threads of ten calls each contend for two connections. The short sleep keeps both busy at
  // once, so both get opened.
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 10; ++i) {
        base::Status status = pool->Run([&](Connection& c) -> base::Status {
          base::Result<Rows> rows = c.Run("SELECT pg_backend_pid(), pg_sleep(0.005)");
          if (!rows.ok()) return rows.error();
          std::lock_guard<std::mutex> lock(mu);
          backends.insert(rows->Int(0, 0));
          return base::OkStatus();
        });
        EXPECT_TRUE(status.ok()) << status.error().message();
      }
    });
  }
  for (std::thread& t : threads) t.join();
  // Exactly two: fewer would mean the second connection was never opened, more that the limit was
  // exceeded.
  EXPECT_EQ(backends.size(), 2u);
}

TEST_F(PostgresPool, ConnectionsTheServerEndedAreReplacedUnnoticed) {
  std::unique_ptr<Pool> pool = OpenPool(2);
  ASSERT_NE(pool, nullptr);
  std::int64_t before = 0, after = 0;
  ASSERT_TRUE(BackendOf(*pool, &before).ok());
  // The idle connection is now broken. The next Run must notice this through Healthy and open a
  // new one rather than fail.
  EndConnections();
  base::Status status = BackendOf(*pool, &after);
  ASSERT_TRUE(status.ok()) << status.error().message();
  EXPECT_NE(after, before);
}

TEST_F(PostgresPool, WhileTheDatabaseIsOutOfReachEveryCallFailsThenItRecovers) {
  std::unique_ptr<Pool> pool = OpenPool(2);
  ASSERT_NE(pool, nullptr);
  SetReachable(false);
  for (int i = 0; i < 3; ++i) {
    std::int64_t pid = 0;
    base::Status down = BackendOf(*pool, &pid);
    ASSERT_FALSE(down.ok());
    // Each of the three calls fails at once, and its error carries the server's refusal text.
    EXPECT_TRUE(Unavailable(down.error())) << down.error().message();
    EXPECT_THAT(down.error().message(), HasSubstr("database \"" + database() + "\" is not currently accepting connections"));
  }
  SetReachable(true);
  std::int64_t pid = 0;
  base::Status back = BackendOf(*pool, &pid);
  EXPECT_TRUE(back.ok()) << back.error().message();
}

// A transaction that failed half-way gives its connection back rolled
// back: the next caller neither sees its rows nor runs inside it.
TEST_F(PostgresPool, AFailedTransactionLeavesNothingForTheNextCaller) {
  // With size 1, the count below runs on the very connection the failed transaction used.
  std::unique_ptr<Pool> pool = OpenPool(1);
  ASSERT_NE(pool, nullptr);
  ASSERT_TRUE(pool->Run([](Connection& c) { return c.Exec("CREATE TABLE t (x int)"); }).ok());
  base::Status failed = pool->Transaction([](Connection& c) {
    base::Status inserted = c.Exec("INSERT INTO t VALUES (1)");
    return inserted.ok() ? base::Status(base::Error("no")) : inserted;
  });
  ASSERT_FALSE(failed.ok());
  // The work's own error comes back unchanged, not one from the rollback.
  EXPECT_EQ(failed.error().message(), "no");
  std::int64_t rows = -1;
  ASSERT_TRUE(pool->Run([&](Connection& c) -> base::Status {
                    base::Result<Rows> counted = c.Run("SELECT count(*) FROM t");
                    if (!counted.ok()) return counted.error();
                    rows = counted->Int(0, 0);
                    return base::OkStatus();
                  }).ok());
  // Zero rows shows that the insert was rolled back and that the count ran outside the aborted
  // transaction.
  EXPECT_EQ(rows, 0);
}

TEST_F(PostgresPool, OpeningFailsAtOnceWhenTheDatabaseCannotBeUsed) {
  base::Result<std::unique_ptr<Pool>> pool =
      Pool::Open(cluster().Url(database(), "sslmode=disable&user=nobody_here"), 4);
  ASSERT_FALSE(pool.ok());
  EXPECT_TRUE(Unavailable(pool.error()));
  EXPECT_THAT(pool.error().message(), HasSubstr("password authentication failed for user \"nobody_here\""));
}

}  // namespace
}  // namespace velmora::store::postgresql
