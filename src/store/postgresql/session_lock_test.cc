#include "store/postgresql/session_lock.h"

#include <gtest/gtest.h>

#include "store/postgresql/postgres_test_fixture.h"

namespace velmora::store::postgresql {
namespace {

class PostgresSessionLock : public PostgresTest {
 protected:
  std::unique_ptr<SessionLock> Take(std::int64_t key) {
    base::Result<std::unique_ptr<SessionLock>> lock = SessionLock::TryTake(url(), key);
    EXPECT_TRUE(lock.ok()) << (lock.ok() ? "" : lock.error().message());
    return lock.ok() ? std::move(*lock) : nullptr;
  }
};

TEST_F(PostgresSessionLock, OneHolderPerKeyUntilItLetsGo) {
  std::unique_ptr<SessionLock> first = Take(1);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(Take(1), nullptr);
  EXPECT_NE(Take(2), nullptr);  // another key is another lock
  first.reset();
  EXPECT_NE(Take(1), nullptr);
}

// A process killed while it holds the lock: its connection ends, and the
// server lets the lock go.
TEST_F(PostgresSessionLock, TheServerLetsGoOfALockWhoseHolderIsGone) {
  std::unique_ptr<SessionLock> held = Take(1);
  ASSERT_NE(held, nullptr);
  EndConnections();
  EXPECT_NE(Take(1), nullptr);
}

TEST_F(PostgresSessionLock, ADatabaseOutOfReachIsAnError) {
  SetReachable(false);
  base::Result<std::unique_ptr<SessionLock>> lock = SessionLock::TryTake(url(), 1);
  ASSERT_FALSE(lock.ok());
  EXPECT_TRUE(Unavailable(lock.error())) << lock.error().message();
}

}  // namespace
}  // namespace velmora::store::postgresql
