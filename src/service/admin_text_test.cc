/*
 * Pins down the admin text helpers with table-driven cases: escaping of the bytes a terminal would
 * act on, byte sizes with 1024-based suffixes and their exact refusal message, durations of one
 * unit, and UTC time formatting.
 */
#include "service/admin_text.h"

#include <gtest/gtest.h>

namespace velmora::service {
namespace {

TEST(AdminTextTest, EscapedLeavesTextAndEscapesWhatATerminalWouldObey) {
  struct Case {
    std::string text, escaped;
  } cases[] = {
      {"ann@example.com", "ann@example.com"},
      {"Zoë 名前 🚚", "Zoë 名前 🚚"},
      {"a\tb\nc\rd", "a\\x09b\\x0ac\\x0dd"},
      {"\x1b[2J\x1b]0;title\x07", "\\x1b[2J\\x1b]0;title\\x07"},
      {std::string("nul\0!", 5), "nul\\x00!"},
      {"del\x7f", "del\\x7f"},
      {"csi\xc2\x9b" "31m", "csi\\u009b31m"},
      {"bad \xff\xfe utf-8 \xe2\x82", "bad \\xff\\xfe utf-8 \\xe2\\x82"},
      {"back\\slash \\x1b", "back\\\\slash \\\\x1b"},
  };
  for (const Case& c : cases) EXPECT_EQ(Escaped(c.text), c.escaped) << c.escaped;
}

TEST(AdminTextTest, SizesAreBytesOrPowersOf1024) {
  struct Case {
    const char* text;
    std::int64_t bytes;
  } cases[] = {{"0", 0},          {"1536", 1536},       {"10K", 10240},       {"500M", 500ll << 20},
               {"10G", 10ll << 30}, {"2t", 2ll << 40}, {"3MiB", 3ll << 20},  {"1gib", 1ll << 30}};
  for (const Case& c : cases) EXPECT_EQ(*ParseBytes(c.text), c.bytes) << c.text;
  // The last two refusals overflow a signed 64-bit count: the first is 2^63 bytes written out, the
  // second 2^23 tebibytes, which is also 2^63.
  for (const char* bad : {"", "M", "-1", "1.5G", "10 G", "10GB", "1X", "9223372036854775808", "8388608T"}) {
    base::Result<std::int64_t> refused = ParseBytes(bad);
    ASSERT_FALSE(refused.ok()) << bad;
    EXPECT_EQ(refused.error().message(), "invalid size \"" + std::string(bad) + "\" (want bytes, e.g. 500M or 10G)");
  }
}

TEST(AdminTextTest, DurationsArePositiveCountsOfAUnit) {
  struct Case {
    const char* text;
    std::int64_t seconds;
  } cases[] = {{"1s", 1}, {"90s", 90}, {"30m", 1800}, {"24h", 86400}, {"7d", 604800}};
  for (const Case& c : cases) EXPECT_EQ(ParseDuration(c.text)->count(), c.seconds) << c.text;
  for (const char* bad : {"", "24", "h", "0s", "1w", "1.5h", "-1h", "1hh", "99999999999999d"}) {
    base::Result<std::chrono::seconds> refused = ParseDuration(bad);
    ASSERT_FALSE(refused.ok()) << bad;
    EXPECT_EQ(refused.error().message(),
              "invalid duration \"" + std::string(bad) + "\" (want e.g. 90s, 30m, 24h or 7d)");
  }
}

TEST(AdminTextTest, TimesAreUtc) {
  EXPECT_EQ(UtcTime(0), "1970-01-01T00:00:00Z");
  EXPECT_EQ(UtcTime(1000000000), "2001-09-09T01:46:40Z");
}

}  // namespace
}  // namespace velmora::service
