/*
 * Table-driven tests of the text helpers, covering their edge cases: multi-byte UTF-8 white space,
 * int64 limits, CRLF handling, slash trimming and control-byte escaping. Each loop streams the
 * failing input alongside the mismatch.
 */
#include "base/text.h"

#include <gtest/gtest.h>

#include <utility>

namespace velmora::base {
namespace {

TEST(TrimSpace, RemovesUnicodeWhiteSpaceAtBothEnds) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"  tok \r\n", "tok"},
      {"\t\v\f tok", "tok"},
      {"\xc2\xa0tok\xe3\x80\x80", "tok"},    // NBSP, ideographic space
      {"\xe2\x80\x80 a b \xe2\x80\xa8", "a b"},  // en quad, line separator
      {"\xc2\xa9", "\xc2\xa9"},              // a non-space two-byte letter stays
      {"\xe2\x82\xac", "\xe2\x82\xac"},      // the euro sign stays
      {" \n ", ""},
      {"", ""},
  };
  // Multi-byte non-space characters must survive, not just ASCII ones.
  for (const Case& c : cases) EXPECT_EQ(TrimSpace(c.in), c.want) << c.in;
}

TEST(EqualFoldAscii, IgnoresTheCaseOfAsciiLettersOnly) {
  EXPECT_TRUE(EqualFoldAscii("Retry-After", "retry-after"));
  EXPECT_TRUE(EqualFoldAscii("NOV", "Nov"));
  EXPECT_TRUE(EqualFoldAscii("", ""));
  EXPECT_FALSE(EqualFoldAscii("Retry-After", "Retry-Afte"));
  EXPECT_FALSE(EqualFoldAscii("a-b", "a_b"));
  // The two letters differ only in a byte above ASCII, which is never folded.
  EXPECT_FALSE(EqualFoldAscii("\xc3\xa9", "\xc3\x89"));  // é and É differ beyond ASCII
}

TEST(ParseInt, SignedBase10Only) {
  EXPECT_EQ(ParseInt("2"), 2);
  EXPECT_EQ(ParseInt("+2"), 2);
  EXPECT_EQ(ParseInt("-17"), -17);
  EXPECT_EQ(ParseInt("007"), 7);
  // The exact int64 limits parse.
  EXPECT_EQ(ParseInt("9223372036854775807"), INT64_MAX);
  EXPECT_EQ(ParseInt("-9223372036854775808"), INT64_MIN);
  // Surrounding spaces, other bases, separators, fractions and values one past either limit are
  // all rejected.
  for (const char* bad : {"", "+", "-", " 2", "2 ", "two", "0x10", "1_000", "9223372036854775808",
                          "-9223372036854775809", "1.5"}) {
    EXPECT_EQ(ParseInt(bad), std::nullopt) << bad;
  }
}

TEST(WithoutLineBreak, RemovesOneLfOrCrLf) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"y\n", "y"},   {"y\r\n", "y"}, {"\n", ""},      {"\r\n", ""},   {"y", "y"},
      {"y\r", "y\r"}, {"\n\n", "\n"}, {" y \n", " y "}, {"y\n\r", "y\n\r"},
  };
  // Only one break is removed, and only at the very end.
  for (const Case& c : cases) EXPECT_EQ(WithoutLineBreak(c.in), c.want) << c.in;
}

TEST(WithoutTrailingSlashes, LeavesAnAddressPathsCanFollow) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"https://api.example", "https://api.example"},   {"https://api.example/", "https://api.example"},
      {"https://h.example/v4//", "https://h.example/v4"}, {"http://127.0.0.1:8080/api/", "http://127.0.0.1:8080/api"},
      {"/", "/"},                                        {"", ""},
  };
  // The loop leaves an address to which "/path" can be appended without a doubled slash.
  for (const auto& [in, out] : cases) EXPECT_EQ(WithoutTrailingSlashes(in), out) << in;
}

TEST(LowerAscii, LowersOnlyAsciiLetters) {
  EXPECT_EQ(LowerAscii("Example.COM_09-@[`"), "example.com_09-@[`");
  // The multi-byte "Ü" stays unchanged while the ASCII letters around it are lowered.
  EXPECT_EQ(LowerAscii("B\xc3\x9c" "CHER.de"), "b\xc3\x9c" "cher.de");  // "Ü" stays as typed
}

TEST(EscapeControls, WritesControlBytesAsHex) {
  EXPECT_EQ(EscapeControls("plain caf\xc3\xa9 \xf0\x9f\x98\x80"), "plain caf\xc3\xa9 \xf0\x9f\x98\x80");
  EXPECT_EQ(EscapeControls("a\nb\rc\td"), "a\\x0ab\\x0dc\\x09d");
  EXPECT_EQ(EscapeControls("\x1b[2Jgone\x7f"), "\\x1b[2Jgone\\x7f");
  // The explicit length keeps the NUL byte, which a C string would end at.
  EXPECT_EQ(EscapeControls(std::string("nul\0", 4)), "nul\\x00");
}

}  // namespace
}  // namespace velmora::base
