/*
 * Tests the Listener against a fresh database: notices delivered only on commit and in order,
 * listening again after the server ends the connection or refuses it, and stopping while a connect
 * hangs. Heard records what the handlers report under a mutex and lets the test's thread wait on a
 * condition variable until counts are reached.
 */
#include "store/postgresql/listener.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "store/postgresql/postgres_test_fixture.h"
#include "tests/support/socket_posix.h"

namespace velmora::store::postgresql {
namespace {

using namespace std::chrono_literals;

// What a listener has heard, for the test's thread to wait on.
class Heard {
 public:
  // The handlers run on the listener's thread, so each takes the mutex. lost does not notify,
  // because no wait predicate reads lost_.
  Listener::Handlers Handlers() {
    return {[this](const std::string& payload) {
              std::lock_guard<std::mutex> lock(mu_);
              notices_.push_back(payload);
              changed_.notify_all();
            },
            [this] {
              std::lock_guard<std::mutex> lock(mu_);
              ++listening_;
              changed_.notify_all();
            },
            [this] {
              std::lock_guard<std::mutex> lock(mu_);
              ++lost_;
            }};
  }

  // The notices once there are `count` of them (or whatever came within
  // ten seconds).
  std::vector<std::string> Notices(std::size_t count) {
    std::unique_lock<std::mutex> lock(mu_);
    // A wait that times out still returns what arrived, so a shortfall shows as a failed
    // comparison rather than a hang.
    changed_.wait_for(lock, 10s, [&] { return notices_.size() >= count; });
    return notices_;
  }
  // Whether the listener has come to listen `times` times within ten seconds.
  bool Listened(int times) {
    std::unique_lock<std::mutex> lock(mu_);
    return changed_.wait_for(lock, 10s, [&] { return listening_ >= times; });
  }
  int listening() {
    std::lock_guard<std::mutex> lock(mu_);
    return listening_;
  }
  int lost() {
    std::lock_guard<std::mutex> lock(mu_);
    return lost_;
  }

 private:
  std::mutex mu_;
  std::condition_variable changed_;
  std::vector<std::string> notices_;
  int listening_ = 0;
  int lost_ = 0;
};

class PostgresListener : public PostgresTest {
 protected:
  void SetUp() override {
    PostgresTest::SetUp();
    c_ = Connect();
    ASSERT_NE(c_, nullptr);
  }

  void Send(const std::string& channel, const std::string& payload) {
    base::Status sent = Notify(*c_, channel, payload);
    EXPECT_TRUE(sent.ok()) << sent.error().message();
  }

  std::unique_ptr<Connection> c_;
  Heard heard_;
};

TEST_F(PostgresListener, NoticesArriveWhenTheirTransactionCommitsInItsOrder) {
  Listener listener(url(), "changes", heard_.Handlers());
  // Waits until LISTEN is in place, since notices sent before it never arrive.
  ASSERT_TRUE(heard_.Listened(1));
  base::Status rolled_back = Transaction(*c_, [](Connection& t) -> base::Status {
    base::Status sent = Notify(t, "changes", "rolled back");
    // Returning an error rolls the transaction back, so its notice must never be delivered.
    return sent.ok() ? base::Status(base::Error("changed my mind")) : sent;
  });
  ASSERT_FALSE(rolled_back.ok());
  Send("changes", "site:a");
  // Both notices of this transaction arrive only after the commit, in the order they were sent.
  ASSERT_TRUE(Transaction(*c_, [](Connection& t) {
                base::Status first = Notify(t, "changes", "site:b");
                return first.ok() ? Notify(t, "changes", "site:c \xe2\x9c\x93") : first;
              }).ok());
  Send("elsewhere", "not for this listener");
  Send("changes", "site:d");
  // The rolled-back notice and the one on another channel must be absent. A stray notice before
  // site:d would shift the list and fail the comparison.
  EXPECT_EQ(heard_.Notices(4), (std::vector<std::string>{"site:a", "site:b", "site:c \xe2\x9c\x93", "site:d"}));
}

TEST_F(PostgresListener, ListensAgainAfterTheServerEndedItsConnection) {
  Listener listener(url(), "changes", heard_.Handlers());
  ASSERT_TRUE(heard_.Listened(1));
  // Ends c_'s connection as well as the listener's, which is why c_ is opened again before
  // sending.
  EndConnections();
  ASSERT_TRUE(heard_.Listened(2));
  c_ = Connect();
  Send("changes", "after");
  EXPECT_EQ(heard_.Notices(1), (std::vector<std::string>{"after"}));
}

TEST_F(PostgresListener, ListensAgainOnceTheDatabaseIsBack) {
  Listener listener(url(), "changes", heard_.Handlers());
  ASSERT_TRUE(heard_.Listened(1));
  EXPECT_EQ(heard_.lost(), 0);
  SetReachable(false);
  // Four first-retry delays cover a few refused attempts. During them listening stays at 1, and
  // lost is 1 from the ended session.
  std::this_thread::sleep_for(Listener::kFirstRetry * 4);  // a few attempts, refused
  EXPECT_EQ(heard_.listening(), 1);
  EXPECT_EQ(heard_.lost(), 1);
  SetReachable(true);
  ASSERT_TRUE(heard_.Listened(2));
  // Refused connects never reached LISTEN, so they add no further loss.
  EXPECT_EQ(heard_.lost(), 1);
  c_ = Connect();
  Send("changes", "back");
  EXPECT_EQ(heard_.Notices(1), (std::vector<std::string>{"back"}));
}

// A server that takes the connection and never answers: the listener is
// stuck connecting, and must still stop at once.
TEST_F(PostgresListener, StopsAtOnceWhileConnecting) {
  // A socket that listens but never accepts: the kernel completes the handshake on its backlog, so
  // libpq waits for a server answer that never comes.
  const int silent = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr = velmora::testing::Loopback(0);
  socklen_t len = sizeof(addr);
  ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
  ASSERT_EQ(::listen(silent, 4), 0);
  ASSERT_EQ(::getsockname(silent, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  const auto start = std::chrono::steady_clock::now();
  {
    Listener listener("postgresql://postgres@127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/x", "changes",
                      heard_.Handlers());
    std::this_thread::sleep_for(200ms);
  }
  // Destruction must not wait out the connect deadline. Half of kConnectSeconds leaves room for
  // the 200 ms sleep.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(kConnectSeconds) / 2);
  EXPECT_EQ(heard_.listening(), 0);
  ::close(silent);
}

}  // namespace
}  // namespace velmora::store::postgresql
