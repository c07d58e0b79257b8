/*
 * Tests the glob matcher and the ignore rules on their own: a table of globs against texts, a
 * star-heavy glob that must fail without an exponential search, a full ignore file checked path by
 * path, and patterns added over several calls where the last match decides. Each table loop passes
 * the row's glob or path to the failure message, so a failing row names itself.
 */
#include "cmd/ignore_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora::cmd {
namespace {

// The rows cover the syntax's edge cases: "*" and "?" stop at "/", "?" needs exactly one
// character, a "]" right after "[" is a member of the set, an unclosed "[" is matched as plain
// text, and "**" crosses "/" only as a whole name, so "a**b" fails on "ax/b".
TEST(GlobMatch, StarsSetsAndEscapes) {
  struct Case {
    const char* glob;
    const char* text;
    bool match;
  } cases[] = {
      {"*.log", "debug.log", true},       {"*.log", "logs/debug.log", false}, {"*", "", true},
      {"a?c", "abc", true},               {"a?c", "a/c", false},              {"a?c", "ac", false},
      {"[abc].txt", "b.txt", true},       {"[a-c].txt", "d.txt", false},      {"[!a-c].txt", "d.txt", true},
      {"[^a-c].txt", "a.txt", false},     {"[]x].txt", "].txt", true},        {"[a/b]", "/", false},
      {"[unclosed", "[unclosed", true},   {"\\*.txt", "*.txt", true},         {"\\*.txt", "a.txt", false},
      {"**/foo", "foo", true},            {"**/foo", "a/b/foo", true},        {"**/foo", "a/foo/b", false},
      {"a/**/b", "a/b", true},            {"a/**/b", "a/x/y/b", true},        {"a/**/b", "a/xb", false},
      {"a/**", "a/b/c", true},            {"a/**", "a", false},               {"a**b", "axxb", true},
      {"a**b", "ax/b", false},            {"*.*", "a.b", true},               {"a*b*c*d", "aXbYcZd", true},
  };
  for (const Case& c : cases) EXPECT_EQ(GlobMatch(c.glob, c.text), c.match) << c.glob << " vs " << c.text;
}

// Many stars against a long name that almost matches: decided at once, not
// after an exponential search.
TEST(GlobMatch, ManyStarsStayQuick) {
  // There are 30 stars before "b" and 30 before "c", against 401 characters with no "c" at all, so
  // the answer is false; a matcher that tried every way of sharing out the a's among the stars
  // would not finish in time.
  const std::string glob = std::string(30, '*') + "b" + std::string(30, '*') + "c";
  EXPECT_FALSE(GlobMatch(glob, std::string(200, 'a') + "b" + std::string(200, 'a')));
}

TEST(IgnoreRules, GitignoreSyntax) {
  IgnoreRules rules;
  rules.Add(
      "# a comment\n"
      "\n"
      "*.log\n"
      "!keep.log\n"
      "/top.txt\n"
      "build/\n"
      "docs/*.md\n"
      "**/secret/**\n"
      "trailing.txt   \n"
      "escaped\\ \n"
      "\\#hash\n"
      "\\!bang\r\n");
  struct Case {
    const char* path;
    bool directory;
    bool ignored;
  } cases[] = {
      {"debug.log", false, true},         {"a/b/debug.log", false, true},  {"keep.log", false, false},
      {"a/keep.log", false, false},       {"top.txt", false, true},        {"sub/top.txt", false, false},
      {"build", true, true},              {"a/build", true, true},         {"build", false, false},
      {"docs/x.md", false, true},         {"docs/sub/x.md", false, false}, {"a/docs/x.md", false, false},
      {"secret/x", false, true},          {"a/secret/b/c", false, true},   {"secret", true, false},
      {"trailing.txt", false, true},      {"escaped ", false, true},       {"escaped", false, false},
      {"#hash", false, true},             {"!bang", false, true},          {"# a comment", false, false},
      {"index.html", false, false},
  };
  for (const Case& c : cases) EXPECT_EQ(rules.Ignored(c.path, c.directory), c.ignored) << c.path;
}

// Patterns added later come after, so a second file can re-include what the
// first left out; a file without patterns leaves the rules empty.
TEST(IgnoreRules, LaterPatternsDecide) {
  IgnoreRules rules;
  // Comments, blank lines and all-blank lines add no pattern, so empty() stays true.
  rules.Add("# nothing\n\n   \n");
  EXPECT_TRUE(rules.empty());
  rules.Add("*.map\n");
  rules.Add("!app.js.map");
  EXPECT_TRUE(rules.Ignored("vendor.js.map", false));
  EXPECT_FALSE(rules.Ignored("app.js.map", false));
  // The plain pattern now comes after the negation, so it is the last to match and the file is
  // left out again.
  rules.Add("app.js.map\n");
  EXPECT_TRUE(rules.Ignored("app.js.map", false));
}

}  // namespace
}  // namespace velmora::cmd
