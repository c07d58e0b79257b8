/*
 * Table tests for parsing the limit and for its reason text.
 */
#include "http/stall.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

namespace velmora::http {
namespace {

using std::chrono::seconds;

TEST(Stall, TheVariableTakesPositiveWholeSecondsOnly) {
  struct Case {
    const char* text;
    std::optional<seconds> limit;
  };
  // Any character other than a digit refuses the whole value, which covers signs, spaces, decimals
  // and units. Leading zeros add nothing, so "007" gives 7. A huge value is capped, not refused.
  const Case cases[] = {
      {"1", seconds(1)},
      {"60", seconds(60)},
      {"007", seconds(7)},
      {"99999999999999999999999999", kLongestStallLimit},
      {"0", std::nullopt},
      {"", std::nullopt},
      {"-5", std::nullopt},
      {"+5", std::nullopt},
      {"2.5", std::nullopt},
      {" 5", std::nullopt},
      {"5s", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseStallSeconds(c.text), c.limit) << '"' << c.text << '"';
}

TEST(Stall, ReasonNamesTheLimit) {
  EXPECT_EQ(StallReason(kDefaultStallLimit), "stalled: no data for 60 s");
  EXPECT_EQ(StallReason(seconds(2)), "stalled: no data for 2 s");
}

}  // namespace
}  // namespace velmora::http
