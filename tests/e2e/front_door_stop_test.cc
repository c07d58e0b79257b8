// How velmora-service stops: on SIGTERM it refuses new connections and
// closes idle ones at once, lets a request in flight finish within the
// grace, cuts what is left when the grace is over, and exits 0; a second
// signal ends it at once.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <string>
#include <thread>

#include "tests/e2e/front_door_fixture.h"

namespace velmora::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A download the client does not read is held up by the socket buffers,
// which take a few MiB: kBig never goes out whole, kMedium only once read.
constexpr std::uint64_t kBig = 64u << 20;
constexpr std::uint64_t kMedium = 16u << 20;

class FrontDoorStop : public FrontDoorTest {
 protected:
  // The big file asked for on a new connection, its head read.
  std::unique_ptr<RawConnection> StartDownload() {
    auto raw = std::make_unique<RawConnection>(port());
    EXPECT_TRUE(raw->Send(Request("GET", "/big.bin")));
    return raw;
  }
};

TEST_F(FrontDoorStop, ADownloadInFlightFinishesWithinTheGrace) {
  ServeBlog({"--grace", "20"}, kMedium);
  std::unique_ptr<RawConnection> download = StartDownload();
  RawConnection idle(port());
  std::this_thread::sleep_for(200ms);
  ::kill(service_->pid(), SIGTERM);
  EXPECT_TRUE(idle.ClosedWithin(2s));
  std::this_thread::sleep_for(200ms);
  EXPECT_FALSE(RawConnection(port()).connected());  // no longer accepting
  EXPECT_EQ(service_->WaitExit(300ms), -1);  // the download holds it
  std::optional<RawAnswer> answer = download->ReadAnswer(20s);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
  EXPECT_EQ(answer->body.size(), kMedium);
  EXPECT_TRUE(download->ClosedWithin(5s));  // and no further request taken
  EXPECT_EQ(service_->WaitExit(10s), 0);
}

TEST_F(FrontDoorStop, WhatIsLeftIsCutWhenTheGraceIsOver) {
  ServeBlog({"--grace", "2"}, kBig);
  // A download the client never reads, and a head that is never finished.
  std::unique_ptr<RawConnection> silent = StartDownload();
  RawConnection partial(port());
  ASSERT_TRUE(partial.Send("GET / HTTP/1.1\r\n"));
  std::this_thread::sleep_for(300ms);
  const auto signalled = Clock::now();
  ::kill(service_->pid(), SIGTERM);
  EXPECT_EQ(service_->WaitExit(20s), 0);
  const auto took = Clock::now() - signalled;
  EXPECT_GE(took, 1500ms);  // the grace was given, and no more
  EXPECT_LT(took, 6s);
  EXPECT_TRUE(partial.ClosedWithin(1s));
}

TEST_F(FrontDoorStop, ASecondSignalEndsItAtOnce) {
  ServeBlog({"--grace", "60"}, kBig);
  std::unique_ptr<RawConnection> silent = StartDownload();
  std::this_thread::sleep_for(300ms);
  ::kill(service_->pid(), SIGTERM);
  std::this_thread::sleep_for(300ms);
  ::kill(service_->pid(), SIGINT);
  EXPECT_EQ(service_->WaitExit(5s), 128 + SIGINT);
}

}  // namespace
}  // namespace velmora::testing
