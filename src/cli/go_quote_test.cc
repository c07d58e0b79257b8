/*
 * Pins the whole output of QuoteString, QuoteByte and BackquoteList. The cases cover escapes,
 * printing and non-printing code points, invalid UTF-8, and the choice between back-quotes and
 * double quotes.
 */
#include "cli/go_quote.h"

#include <gtest/gtest.h>

namespace velmora::cli {
namespace {

TEST(QuoteString, EscapesLikeGo) {
  struct Case {
    std::string in;
    std::string want;
  } cases[] = {
      {"", R"("")"},
      {"deplo", R"("deplo")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"it's", R"("it's")"},
      {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {std::string("\x00\x1b\x7f", 3), R"("\x00\x1b\x7f")"},
      {"h\xc3\xa9llo \xe2\x82\xac", "\"h\xc3\xa9llo \xe2\x82\xac\""},  // é and € print
      {"\xff" "a\xc3", R"("\xffa\xc3")"},                             // not UTF-8
      {"\xed\xa0\x80", R"("\xed\xa0\x80")"},                          // a surrogate
      {"\xc2\x85\xc2\xa0\xc2\xad", R"("\u0085\u00a0\u00ad")"},
      {"\xe2\x80\x8b\xe2\x80\xa8\xef\xbb\xbf", R"("\u200b\u2028\ufeff")"},
      {"\xf3\xb0\x80\x80", R"("\U000f0000")"},                        // private use
      {"\xf0\x9f\x9a\x9a", "\"\xf0\x9f\x9a\x9a\""},                   // an emoji prints
  };
  // On failure the raw input is streamed as the message.
  for (const Case& c : cases) EXPECT_EQ(QuoteString(c.in), c.want) << c.in;
}

TEST(QuoteByte, QuotesTheByteAsACodePoint) {
  EXPECT_EQ(QuoteByte('x'), "'x'");
  EXPECT_EQ(QuoteByte('\''), R"('\'')");
  EXPECT_EQ(QuoteByte('"'), "'\"'");
  EXPECT_EQ(QuoteByte('\\'), R"('\\')");
  EXPECT_EQ(QuoteByte('\n'), R"('\n')");
  EXPECT_EQ(QuoteByte(0x01), R"('\x01')");
  // The result holds two bytes, the UTF-8 form of the code point 0xC3, not the single input byte.
  EXPECT_EQ(QuoteByte(0xC3), "'\xc3\x83'");  // U+00C3
  EXPECT_EQ(QuoteByte(0x90), R"('\u0090')");
}

TEST(BackquoteList, BackquotesWhatItCanAndQuotesTheRest) {
  EXPECT_EQ(BackquoteList({}), "[]");
  EXPECT_EQ(BackquoteList({"nope"}), "[`nope`]");
  EXPECT_EQ(BackquoteList({"nope", "x"}), "[`nope` `x`]");
  // Tabs, the empty word and valid multi-byte text stay in back-quotes; a back-quote, a newline,
  // an invalid byte or the byte-order mark force the double-quoted form.
  EXPECT_EQ(BackquoteList({"a\tb", "", "\xc3\xa9"}), "[`a\tb` `` `\xc3\xa9`]");
  EXPECT_EQ(BackquoteList({"a`b", "a\nb", "\xff", "\xef\xbb\xbf"}),
            R"(["a`b" "a\nb" "\xff" "\ufeff"])");
}

}  // namespace
}  // namespace velmora::cli
