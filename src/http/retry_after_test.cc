#include "http/retry_after.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

namespace velmora::http {
namespace {

using std::chrono::seconds;
using namespace std::chrono_literals;

// 2024-03-01 12:00:00 UTC and a half second.
const std::chrono::system_clock::time_point kNow =
    std::chrono::sys_days(std::chrono::year(2024) / 3 / 1) + 12h + 500ms;

TEST(RetryAfter, SecondsAndTheThreeDateForms) {
  struct Case {
    const char* value;
    std::optional<seconds> wait;
  };
  const Case cases[] = {
      {"0", seconds(0)},
      {"1", seconds(1)},
      {" 120\t", seconds(120)},
      {"99999999999999999999999", seconds(1'000'000'000)},
      // A date: counted from now, rounded up to whole seconds.
      {"Fri, 01 Mar 2024 12:00:30 GMT", seconds(30)},
      {"Friday, 01-Mar-24 12:00:30 GMT", seconds(30)},
      {"Fri Mar  1 12:00:30 2024", seconds(30)},
      {"Sat, 02 Mar 2024 12:00:00 GMT", seconds(86400)},
      {"fri, 01 mar 2024 12:00:01 GMT", seconds(1)},
      // Past dates and the current second ask for no wait.
      {"Fri, 01 Mar 2024 12:00:00 GMT", seconds(0)},
      {"Sun, 06 Nov 1994 08:49:37 GMT", seconds(0)},
      // A two-digit year is this century's unless that is more than 50
      // years ahead (cut to about 31 years here).
      {"Saturday, 01-Mar-25 12:00:00 GMT", seconds(365 * 86400)},
      {"Thursday, 01-Mar-74 12:00:00 GMT", seconds(1'000'000'000)},
      {"Saturday, 01-Mar-75 12:00:00 GMT", seconds(0)},
      {"Fri, 31 Dec 9999 23:59:59 GMT", seconds(1'000'000'000)},
      // Not a wait.
      {"", std::nullopt},
      {"-5", std::nullopt},
      {"1.5", std::nullopt},
      {"soon", std::nullopt},
      {"Fri, 30 Feb 2024 12:00:00 GMT", std::nullopt},
      {"Fri, 01 Mar 2024 24:00:00 GMT", std::nullopt},
      {"Fri, 01 Mar 2024 12:00 GMT", std::nullopt},
      {"Fri, 01 Foo 2024 12:00:00 GMT", std::nullopt},
      {"Fri, 01 Mar 2024 12:00:00 CET", std::nullopt},
      {"Fri, 01 Mar 202 12:00:00 GMT", std::nullopt},
      {"Fri, 001 Mar 2024 12:00:00 GMT", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseRetryAfter(c.value, kNow), c.wait) << '"' << c.value << '"';
  }
}

TEST(RetryAfter, FoundUnderAnyCaseOfItsName) {
  HttpResponse response{503, {{"Content-Type", "text/plain"}, {"retry-after", "7"}}, ""};
  EXPECT_EQ(RetryAfter(response, kNow), seconds(7));
  response.headers = {{"Content-Type", "text/plain"}};
  EXPECT_EQ(RetryAfter(response, kNow), std::nullopt);
}

}  // namespace
}  // namespace velmora::http
