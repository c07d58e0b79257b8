/*
 * Checks the retry policy against fixed inputs. It covers which HTTP statuses and transport errors
 * count as passing, and the wait RetryWait picks from the attempt number, a supplied random draw
 * and Retry-After. It also checks RetryNote's wording and rounding, and that the real timing both
 * waits and stops early once its context is cancelled. RetryWait gets everything it uses as
 * arguments, so each case fits in one table row.
 */
#include "cmd/retry_policy.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

namespace velmora::cmd {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// A failed attempt with a fixed error, a flag for whether its trouble passes, and an optional
// Retry-After (none by default), in the order of Attempt's fields.
Attempt Failed(bool passing, std::optional<seconds> retry_after = std::nullopt) {
  return {base::Error("boom"), passing, retry_after};
}

TEST(RetryPolicy, PassingStatusesAreTimeoutsTooManyRequestsAndTheBusyServer) {
  // The passing set is small: 408, 429, 500 and 502 to 504; 501 is final although its neighbours
  // pass.
  for (int status : {408, 429, 500, 502, 503, 504}) EXPECT_TRUE(PassingStatus(status)) << status;
  // A full disk (507) and the other 5xx are final, like every 4xx.
  for (int status : {200, 202, 301, 400, 401, 403, 404, 409, 413, 499, 501, 505, 507, 511, 599, 600}) {
    EXPECT_FALSE(PassingStatus(status)) << status;
  }
}

TEST(RetryPolicy, AnAnswerTooLargeIsNoPassingTrouble) {
  EXPECT_TRUE(PassingTransportError(base::Error("Post \"http://h/commit\": connection refused")));
  EXPECT_TRUE(PassingTransportError(base::Error("Put \"http://h/upload\": stalled: no data for 60 s")));
  EXPECT_FALSE(PassingTransportError(base::Error("Get \"http://h/site/get\": answer body larger than 64 MiB")));
}

TEST(RetryPolicy, WaitsAboutOneTwoAndFourSecondsThenGivesUp) {
  struct Case {
    const char* name;
    Attempt failed;
    int attempt;
    double random;
    std::optional<milliseconds> wait;
  };
  // With random 0.5 the waits double from 1 s: 1, 2 and 4 s for attempts 1 to 3. The jitter rows
  // show a spread of ±20%: 1000 × 0.8 = 800 at random 0, and 4000 × (0.8 + 0.4 × 0.999999) rounds
  // to 4800. Attempt 4 gets no wait, so at most four attempts are made.
  const Case cases[] = {
      {"first retry, jitter in the middle", Failed(true), 1, 0.5, milliseconds(1000)},
      {"second retry", Failed(true), 2, 0.5, milliseconds(2000)},
      {"third retry", Failed(true), 3, 0.5, milliseconds(4000)},
      {"no fifth attempt", Failed(true), 4, 0.5, std::nullopt},
      {"jitter at its least", Failed(true), 1, 0.0, milliseconds(800)},
      {"jitter at its most", Failed(true), 3, 0.999999, milliseconds(4800)},
      {"final failure", Failed(false), 1, 0.5, std::nullopt},
      {"final failure, Retry-After", Failed(false, seconds(1)), 1, 0.5, std::nullopt},
      {"success", Attempt{base::OkStatus(), true, std::nullopt}, 1, 0.5, std::nullopt},
      // Retry-After up to a minute is waited out as asked, without jitter.
      {"Retry-After 0", Failed(true, seconds(0)), 1, 0.9, milliseconds(0)},
      {"Retry-After 7", Failed(true, seconds(7)), 2, 0.9, milliseconds(7000)},
      {"Retry-After 60", Failed(true, seconds(60)), 3, 0.1, milliseconds(60000)},
      {"Retry-After 61 is not honoured", Failed(true, seconds(61)), 1, 0.5, milliseconds(1000)},
      {"Retry-After on the last attempt", Failed(true, seconds(1)), 4, 0.5, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RetryWait(c.failed, c.attempt, c.random), c.wait) << c.name;
  }
}

TEST(RetryPolicy, NoteNamesTheRequestTheReasonTheWaitAndTheAttempt) {
  EXPECT_EQ(RetryNote(PartName(3, 12), base::Error("unexpected response status: 503"), milliseconds(2000), 2),
            "velmora: part 3 of 12 failed (unexpected response status: 503); trying again in 2 s (attempt 2 of 4)");
  EXPECT_EQ(RetryNote("POST /commit", base::Error("answered 503"), milliseconds(1000), 2),
            "velmora: POST /commit failed (answered 503); trying again in 1 s (attempt 2 of 4)");
  // The wait in whole seconds, rounded.
  EXPECT_EQ(RetryNote(PartName(1, 1), base::Error("x"), milliseconds(800), 2),
            "velmora: part 1 of 1 failed (x); trying again in 1 s (attempt 2 of 4)");
  // 4499 ms gives 4 s and 800 ms above gives 1 s, so the note rounds to the nearest second rather
  // than truncating.
  EXPECT_EQ(RetryNote(PartName(1, 1), base::Error("x"), milliseconds(4499), 4),
            "velmora: part 1 of 1 failed (x); trying again in 4 s (attempt 4 of 4)");
  EXPECT_EQ(RetryNote(PartName(1, 1), base::Error("x"), milliseconds(0), 3),
            "velmora: part 1 of 1 failed (x); trying again in 0 s (attempt 3 of 4)");
}

TEST(RetryPolicy, RealTimingWaitsUnlessTheContextIsCancelled) {
  const RetryTiming timing = RealRetryTiming();
  auto ctx = sync::Context::WithCancel(sync::Context::Background());
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(timing.wait(milliseconds(30), *ctx));
  EXPECT_GE(std::chrono::steady_clock::now() - start, milliseconds(30));
  ctx->Cancel();
  // The context is already cancelled, so an hour-long wait must return false at once; the test
  // would hang if the wait ignored the context.
  EXPECT_FALSE(timing.wait(std::chrono::hours(1), *ctx));
  for (int i = 0; i < 100; ++i) {
    // The draw feeds the jitter, so it must stay within [0, 1].
    const double r = timing.random();
    EXPECT_GE(r, 0.0);
    EXPECT_LE(r, 1.0);
  }
}

}  // namespace
}  // namespace velmora::cmd
