// velmora-service under clients that hold connections without finishing
// their requests, flood it with headers, or send bodies it does not want:
// a page of another site is still served, memory stays bounded, and
// refusals come from the head alone. Every load is bounded: a few hundred
// connections at most, for a few seconds.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/front_door_fixture.h"
#include "tests/e2e/pin_helpers.h"
#include "tests/support/proc_status_posix.h"

namespace velmora::testing {
namespace {

using namespace std::chrono_literals;
using Connections = std::vector<std::unique_ptr<RawConnection>>;

class FrontDoorLimits : public FrontDoorTest {
 protected:
  // `count` new connections, each having sent `opening`.
  Connections Open(int count, const std::string& opening = "") {
    Connections connections;
    for (int i = 0; i < count; ++i) {
      connections.push_back(std::make_unique<RawConnection>(port()));
      EXPECT_TRUE(connections.back()->connected());
      if (!opening.empty()) {
        EXPECT_TRUE(connections.back()->Send(opening));
      }
    }
    return connections;
  }

  // The page, fetched `times` over: each must come, whole.
  void PageStillServed(int times) {
    for (int i = 0; i < times; ++i) {
      std::optional<RawAnswer> page = FetchPage();
      ASSERT_TRUE(page) << "fetch " << i;
      EXPECT_EQ(page->status, 200);
      EXPECT_EQ(page->body, Page());
    }
  }

  long Resident() { return MemoryKiB(service_->pid(), "VmRSS"); }
};

TEST_F(FrontDoorLimits, IdleAndSlowlySendingConnectionsDoNotKeepAPageWaiting) {
  RaiseOpenFiles(2048);
  ServeBlog({"--header-timeout", "3", "--idle-timeout", "3", "--min-body-rate", "100", "--body-rate-period", "3"});
  Connections idle = Open(200);
  Connections heads = Open(50, "GET / HTTP/1.1\r\n");
  // A small body (read beside the head) and uploads (each holding a slot),
  // both announced and then sent a byte at a time.
  Connections bodies = Open(50, "POST /token/verify HTTP/1.1\r\nHost: a\r\nContent-Length: 10000\r\n\r\n{");
  Connections uploads = Open(4, UploadHead(token_, 1000000) + "x");
  for (int round = 0; round < 5; ++round) {
    for (auto* group : {&heads, &bodies, &uploads}) {
      for (auto& c : *group) c->Send("x");
    }
    PageStillServed(4);
    std::this_thread::sleep_for(200ms);
  }
  // Past their limits, the service lets them all go: the silent ones
  // closed, the slow heads answered 408, the slow bodies cut.
  for (auto& c : idle) EXPECT_TRUE(c->ClosedWithin(5s));
  for (auto& c : heads) {
    std::optional<RawAnswer> answer = c->ReadAnswer(5s);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 408);
  }
  for (auto* group : {&bodies, &uploads}) {
    for (auto& c : *group) EXPECT_TRUE(c->ClosedWithin(6s));
  }
  PageStillServed(1);
}

TEST_F(FrontDoorLimits, HeaderFloodsAreRefusedEarlyAndMemoryStaysBounded) {
  RaiseOpenFiles(2048);
  ServeBlog({"--header-budget", "8388608"});
  const long before = Resident();
  // By count: a million short lines (refused after 100); by size: one line
  // of a megabyte (refused after 64 KiB). Each client sends it all, as a
  // flood would, and still reads its 431.
  std::string many = "GET / HTTP/1.1\r\nHost: a\r\n";
  for (int i = 0; i < 1000000; ++i) many += "X: a\r\n";
  const std::string long_line = "GET / HTTP/1.1\r\nHost: a\r\nX: " + std::string(1 << 20, 'v') + "\r\n\r\n";
  std::vector<std::thread> floods;
  std::atomic<int> refused{0};
  for (int i = 0; i < 16; ++i) {
    floods.emplace_back([&, i] {
      RawConnection raw(port());
      raw.Send(i % 2 == 0 ? many : long_line);
      std::optional<RawAnswer> answer = raw.ReadAnswer(20s);
      if (answer && answer->status == 431) ++refused;
    });
  }
  // Heads within the limits, never finished: 300 of 60 KiB, 18 MB in all,
  // against a budget of 8 MiB: the oldest are closed.
  std::string lines;
  for (int i = 0; i < 60; ++i) lines += "X-" + std::to_string(i) + ": " + std::string(1000, 'h') + "\r\n";
  Connections held = Open(300, "GET / HTTP/1.1\r\nHost: a\r\n" + lines);
  for (std::thread& flood : floods) flood.join();
  EXPECT_EQ(refused, 16);
  PageStillServed(2);
  int closed = 0;
  for (auto& c : held) closed += c->ClosedWithin(10ms) ? 1 : 0;
  EXPECT_GT(closed, 100);
  EXPECT_LT(closed, 300);
  const long during = Resident();
  held.clear();
  std::this_thread::sleep_for(1s);
  const long after = Resident();
  EXPECT_LT(MemoryKiB(service_->pid(), "VmHWM"), 256 * 1024);
  // What the floods took is given back (at most what the budget allows
  // stays with the allocator).
  EXPECT_LT(after - before, 16 * 1024) << "before " << before << " during " << during;
}

// Refusals from the head alone: the body is never sent, and the answer
// comes all the same; the service then closes the connection.
TEST_F(FrontDoorLimits, AnUploadIsRefusedFromItsHeadWithTheBodyUnsent) {
  ServeBlog();
  struct Case {
    const char* what;
    std::string head;
    int status;
    std::string body;
  } cases[] = {
      {"no token", UploadHead("", 60u << 20), 401, R"({"error":"unauthorized"})"},
      {"a wrong token", UploadHead(token_ + "x", 60u << 20), 401, R"({"error":"unauthorized"})"},
      {"a part over the cap", UploadHead(token_, (64u << 20) + 1), 413, R"({"error":"request body too large"})"},
      {"a JSON body over its cap",
       "POST /init HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + token_ +
           "\r\nContent-Length: 2097152\r\n\r\n",
       413, R"({"error":"request body too large"})"},
      {"no token, asking to continue", UploadHead("", 60u << 20, "Expect: 100-continue\r\n"), 401,
       R"({"error":"unauthorized"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RawConnection raw(port());
    ASSERT_TRUE(raw.Send(c.head));
    std::optional<RawAnswer> answer = raw.ReadAnswer(5s);  // no 100 Continue before it
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, c.status);
    EXPECT_EQ(answer->body, c.body);
    EXPECT_EQ(answer->Header("Connection"), "close");
    raw.ShutdownSend();
    EXPECT_TRUE(raw.ClosedWithin(5s));
  }
  // A client that sends its body without waiting (as velmora does) reads
  // the refusal, not a reset.
  RawConnection eager(port());
  ASSERT_TRUE(eager.Send(UploadHead("", 8u << 20)));
  EXPECT_TRUE(eager.Send(std::string(8u << 20, 'b')));
  std::optional<RawAnswer> answer = eager.ReadAnswer(5s);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 401);
}

TEST_F(FrontDoorLimits, ContinueIsSentOnlyWhenTheHeadPasses) {
  ServeBlog();
  RawConnection raw(port());
  const std::string body = "not a car";
  ASSERT_TRUE(raw.Send(UploadHead(token_, body.size() + 20000, "Expect: 100-continue\r\n")));
  std::optional<RawAnswer> go_on = raw.ReadAnswer(5s);
  ASSERT_TRUE(go_on);
  EXPECT_EQ(go_on->status, 100);
  ASSERT_TRUE(raw.Send(body + std::string(20000, ' ')));
  std::optional<RawAnswer> answer = raw.ReadAnswer(5s);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 400);
  EXPECT_EQ(answer->body, R"({"error":"unknown request id"})");
}

TEST_F(FrontDoorLimits, UploadsBeyondTheSlotsWaitInAShortQueueThenAre503WithRetryAfter) {
  ServeBlog({"--upload-slots", "1", "--upload-queue", "1", "--upload-wait", "1"});
  // The one slot, held by an upload whose body comes slowly.
  RawConnection holder(port());
  ASSERT_TRUE(holder.Send(UploadHead(token_, 1000000) + "x"));
  std::this_thread::sleep_for(300ms);
  RawConnection waiting(port());
  ASSERT_TRUE(waiting.Send(UploadHead(token_, 1000000)));
  std::this_thread::sleep_for(300ms);
  RawConnection turned_away(port());
  ASSERT_TRUE(turned_away.Send(UploadHead(token_, 1000000)));
  for (RawConnection* c : {&turned_away, &waiting}) {
    std::optional<RawAnswer> busy = c->ReadAnswer(5s);
    ASSERT_TRUE(busy);
    EXPECT_EQ(busy->status, 503);
    EXPECT_EQ(busy->body, R"({"error":"service busy"})");
    const int retry_after = std::stoi(busy->Header("Retry-After"));
    EXPECT_GE(retry_after, 1);
    EXPECT_LE(retry_after, 60);
  }
  PageStillServed(1);
}

// velmora waits as a 503 asks and tries again: a deploy that meets a busy
// service still succeeds.
TEST_F(FrontDoorLimits, ADeployTurnedAwayWhileTheSlotsAreBusyRetriesAndSucceeds) {
  ServeBlog({"--upload-slots", "1", "--upload-queue", "1", "--upload-wait", "1"});
  auto holder = std::make_unique<RawConnection>(port());
  ASSERT_TRUE(holder->Send(UploadHead(token_, 1000000) + "x"));
  std::this_thread::sleep_for(300ms);
  // A page larger than a small body: its part is an upload, which needs a slot.
  const std::string page = "<h1>second deploy</h1>\n" + std::string(64u << 10, 's') + "\n";
  WriteText(work_.path() / "blog" / "public" / "index.html", page);
  RunResult deploy;
  std::thread deploying([&] { deploy = Velmora({"deploy"}, "", work_.path() / "blog"); });
  // The deploy's part waits in the queue, is answered 503, and comes back
  // after the slot is free.
  WaitFor([&] { return service_->Log().find(" PUT /upload 503 ") != std::string::npos; });
  holder.reset();
  deploying.join();
  ASSERT_EQ(deploy.status, 0) << deploy.out << deploy.err;
  EXPECT_NE(deploy.err.find("failed (unexpected response status: 503); trying again in "), std::string::npos)
      << deploy.err;
  std::optional<RawAnswer> served = FetchPage();
  ASSERT_TRUE(served);
  EXPECT_EQ(served->body, page);
}

}  // namespace
}  // namespace velmora::testing
