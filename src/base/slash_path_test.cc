/*
 * Checks lexical cleaning, joining of non-empty elements, and the UTF-8 path round trip.
 */
#include "base/slash_path.h"

#include <gtest/gtest.h>

namespace velmora::base {
namespace {

// "a/b/../../.." climbs above its start, so a single ".." is kept.
TEST(SlashPath, CleansLexically) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"", "."},          {"/", "/"},           {"a//b", "a/b"},     {"a/./b/", "a/b"},
      {"a/../b", "b"},    {"/../x", "/x"},      {"../../x", "../../x"}, {"a/b/../../..", ".."},
      {"D:\\Users\\u/.velmora/", "D:\\Users\\u/.velmora"},
  };
  for (const Case& c : cases) EXPECT_EQ(CleanSlashPath(c.in), c.want) << c.in;
}

TEST(SlashPath, JoinsNonEmptyElements) {
  EXPECT_EQ(SlashJoin({"/home/u", ".velmora/"}), "/home/u/.velmora");
  EXPECT_EQ(SlashJoin({"D:\\Users\\user", ".velmora/", "creds.json"}),
            "D:\\Users\\user/.velmora/creds.json");
  // Empty elements add no separator, so no "//" or leading "/" appears.
  EXPECT_EQ(SlashJoin({"", "a", "", "b"}), "a/b");
  // All elements empty gives "" rather than the "." that CleanSlashPath returns for empty input.
  EXPECT_EQ(SlashJoin({"", ""}), "");
  // "dnslink" is cancelled by the ".." of the next element.
  EXPECT_EQ(SlashJoin({"/d/dnslink", "../x.json"}), "/d/x.json");
}

TEST(SlashPath, Utf8RoundTrip) {
  std::string name = "caf\xc3\xa9/\xe6\x97\xa5.txt";
  // Non-ASCII bytes must come back unchanged.
  EXPECT_EQ(PathUtf8(Utf8Path(name)), name);
}

}  // namespace
}  // namespace velmora::base
