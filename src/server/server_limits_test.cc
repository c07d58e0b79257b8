// The server's limits, each with short settings: timeouts, the header
// budget and the upload slots.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "server/http_server.h"
#include "server/served_test_util.h"
#include "tests/support/raw_http_posix.h"

namespace velmora::server {
namespace {

using testing::RawAnswer;
using testing::RawConnection;
using namespace std::chrono_literals;

void Ok(const Request& req, Response& res) {
  res.content_type = "text/plain";
  res.body = "ok " + std::to_string(req.body.size());
}

std::optional<RawAnswer> Get(int port) {
  RawConnection raw(port);
  if (!raw.Send("GET / HTTP/1.1\r\nHost: a\r\n\r\n")) return std::nullopt;
  return raw.ReadAnswer(5s);
}

TEST(ServerLimitsTest, SilentAndSlowConnectionsAreEndedWhileOthersAreServed) {
  Options options;
  options.limits.idle_timeout = 1s;
  options.limits.header_timeout = 2s;
  options.limits.min_body_rate = 1000;
  options.limits.body_rate_period = 1s;
  Served served(Ok, options);
  RawConnection idle(served.port());
  RawConnection slow_head(served.port());
  ASSERT_TRUE(slow_head.Send("GET / HTTP/1.1\r\n"));
  RawConnection slow_body(served.port());
  ASSERT_TRUE(slow_body.Send("PUT / HTTP/1.1\r\nHost: a\r\nContent-Length: 100000\r\n\r\nab"));
  RawConnection kept(served.port());
  ASSERT_TRUE(kept.Send("GET / HTTP/1.1\r\nHost: a\r\n\r\n"));
  ASSERT_TRUE(kept.ReadAnswer());

  std::optional<RawAnswer> page = Get(served.port());
  ASSERT_TRUE(page);
  EXPECT_EQ(page->body, "ok 0");
  // A byte now and then does not keep a head alive past its limit.
  for (int i = 0; i < 3; ++i) {
    std::this_thread::sleep_for(300ms);
    slow_head.Send("X");
  }
  EXPECT_TRUE(idle.ClosedWithin(3s));
  EXPECT_TRUE(kept.ClosedWithin(3s));  // idle after its answer
  std::optional<RawAnswer> timeout = slow_head.ReadAnswer(3s);
  ASSERT_TRUE(timeout);
  EXPECT_EQ(timeout->status, 408);
  EXPECT_TRUE(slow_body.ClosedWithin(3s));
}

TEST(ServerLimitsTest, TheOldestIncompleteHeadsAreClosedBeyondTheBudget) {
  Options options;
  options.limits.loops = 1;
  options.limits.header_budget = 100000;
  Served served(Ok, options);
  std::vector<std::unique_ptr<RawConnection>> heads;
  const std::string part = "GET / HTTP/1.1\r\nX: " + std::string(30000, 'v');
  for (int i = 0; i < 4; ++i) {
    heads.push_back(std::make_unique<RawConnection>(served.port()));
    ASSERT_TRUE(heads.back()->Send(part));
    std::this_thread::sleep_for(100ms);  // in this order
  }
  // 120,000 bytes buffered: the first is closed, the others stay.
  EXPECT_TRUE(heads[0]->ClosedWithin(3s));
  for (int i = 1; i < 4; ++i) EXPECT_FALSE(heads[i]->ClosedWithin(100ms)) << i;
  ASSERT_TRUE(heads[3]->Send("\r\nHost: a\r\n\r\n"));
  std::optional<RawAnswer> answer = heads[3]->ReadAnswer();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
}

TEST(ServerLimitsTest, UploadsWaitForASlotThenAre503WithRetryAfter) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> handled{0};
  Options options;
  options.limits.upload_slots = 1;
  options.limits.upload_queue = 1;
  options.limits.upload_wait = 1s;
  Served served(
      [&](const Request& req, Response& res) {
        if (req.path == "/hold") released.wait();
        ++handled;
        Ok(req, res);
      },
      options);
  const std::string upload = "PUT /PATH HTTP/1.1\r\nHost: a\r\nContent-Length: 20000\r\n\r\n";
  auto Upload = [&](const std::string& path) {
    auto raw = std::make_unique<RawConnection>(served.port());
    std::string head = upload;
    head.replace(head.find("/PATH"), 5, path);
    EXPECT_TRUE(raw->Send(head + std::string(20000, 'u')));
    return raw;
  };
  auto holder = Upload("/hold");  // takes the slot and keeps it
  std::this_thread::sleep_for(300ms);
  auto waiter = Upload("/wait");  // queued
  std::this_thread::sleep_for(300ms);
  auto refused = Upload("/full");  // the queue is full
  std::optional<RawAnswer> busy = refused->ReadAnswer();
  ASSERT_TRUE(busy);
  EXPECT_EQ(busy->status, 503);
  EXPECT_EQ(busy->Header("Retry-After"), "2");  // one waiting ahead, slots held about a second
  // The queued one waits its time, then is refused too.
  std::optional<RawAnswer> waited = waiter->ReadAnswer(5s);
  ASSERT_TRUE(waited);
  EXPECT_EQ(waited->status, 503);
  // A page is no upload: it does not wait.
  RawConnection page(served.port());
  ASSERT_TRUE(page.Send("GET / HTTP/1.1\r\nHost: a\r\n\r\n"));
  ASSERT_TRUE(page.ReadAnswer());
  // Queued while the slot is held, served once it is free.
  auto queued = Upload("/next");
  std::this_thread::sleep_for(200ms);
  release.set_value();
  std::optional<RawAnswer> held = holder->ReadAnswer();
  ASSERT_TRUE(held);
  EXPECT_EQ(held->body, "ok 20000");
  std::optional<RawAnswer> next = queued->ReadAnswer();
  ASSERT_TRUE(next);
  EXPECT_EQ(next->body, "ok 20000");
  EXPECT_EQ(handled, 3);
}

TEST(ServerLimitsTest, AnAnswerTheClientTakesNothingOfIsCut) {
  Options options;
  options.limits.send_timeout = 1s;
  std::atomic<int> pieces{0};
  Served served(
      [&pieces](const Request&, Response& res) {
        res.stream = [&pieces]() -> base::Result<std::string> {
          ++pieces;
          return std::string(1 << 20, 'z');
        };
      },
      options);
  RawConnection raw(served.port());
  ASSERT_TRUE(raw.Send("GET / HTTP/1.1\r\nHost: a\r\n\r\n"));
  // Never read: the socket buffers fill, the write stalls, the server cuts.
  for (int i = 0; i < 50 && pieces < 1000; ++i) std::this_thread::sleep_for(100ms);
  const int pulled = pieces;
  EXPECT_LT(pulled, 200);  // at most two pieces held beyond what the sockets hold
  std::this_thread::sleep_for(2s);
  EXPECT_EQ(pieces, pulled);
  EXPECT_TRUE(raw.ClosedWithin(5s));
}

// Out of file descriptors, the server pauses accepting and goes on once
// some are free again (an accept loop that ended there would serve no one).
TEST(ServerLimitsTest, AcceptingGoesOnAfterRunningOutOfFileDescriptors) {
  Served served(Ok, Options{});
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  // Room for a few more descriptors in this process, clients and server alike.
  int open_now = 0;
  for (int fd = 0; fd < 4096; ++fd) open_now += fcntl(fd, F_GETFD) != -1 ? 1 : 0;
  rlimit tight = saved;
  tight.rlim_cur = static_cast<rlim_t>(open_now + 24);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
  {
    std::vector<std::unique_ptr<RawConnection>> crowd;
    for (int i = 0; i < 20; ++i) crowd.push_back(std::make_unique<RawConnection>(served.port()));
    std::this_thread::sleep_for(300ms);  // the server has taken what it could
  }  // all closed: the server's ends close too
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
  std::optional<RawAnswer> answer = Get(served.port());
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->body, "ok 0");
}

}  // namespace
}  // namespace velmora::server
