/*
 * Checks how ParseSiteHeaders keeps or drops rule and header lines, where its size and count
 * limits apply, how PatternMatches treats "*" and ":name" segments, and how SiteHeadersFor merges
 * every matching rule.
 */
#include "gateway/site_headers.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace velmora::gateway {
namespace {

TEST(SiteHeadersTest, ParsesRulesAndKeepsOnlyWhatASiteMaySet) {
  const auto rules = ParseSiteHeaders(
      "# comment\r\n"
      "/assets/*\r\n"
      "  Cache-Control: public, max-age=31536000, immutable\r\n"
      "\tcontent-security-policy:   default-src 'self'  \n"
      "  Set-Cookie: a=b\n"
      "  Content-Type: text/html\n"
      "  X-Frame-Options:\n"
      "  no colon here\n"
      "\n"
      "  # an indented comment\n"
      "/caf%C3%A9/\n"
      "  LINK: </style.css>; rel=preload\n"
      "https://other.example/*\n"
      "  X-Frame-Options: DENY\n"
      "/bad%zz\n"
      "  X-Frame-Options: DENY\n"
      "/ctl\n"
      "  Referrer-Policy: no\x01referrer\n"
      "  Permissions-Policy: camera=()\n");
  ASSERT_EQ(rules.size(), 3u);
  EXPECT_EQ(rules[0].pattern, "/assets/*");
  // Set-Cookie and Content-Type are not in kSiteHeaderNames and "X-Frame-Options:" has no value,
  // so all three are dropped. The lowercase CSP name comes back as listed, with the blanks around
  // its value trimmed.
  EXPECT_EQ(rules[0].headers, (Headers{{"Cache-Control", "public, max-age=31536000, immutable"},
                                       {"Content-Security-Policy", "default-src 'self'"}}));
  EXPECT_EQ(rules[1].pattern, "/caf\xc3\xa9/");
  EXPECT_EQ(rules[1].headers, (Headers{{"Link", "</style.css>; rel=preload"}}));
  // The Referrer-Policy line holds a \x01 control byte, so only that line is lost, not its rule.
  EXPECT_EQ(rules[2].pattern, "/ctl");
  EXPECT_EQ(rules[2].headers, (Headers{{"Permissions-Policy", "camera=()"}}));
}

TEST(SiteHeadersTest, Limits) {
  std::string many;
  for (std::size_t i = 0; i < kMaxHeaderRules + 5; ++i) many += "/p" + std::to_string(i) + "\n  Link: <x>\n";
  // The lines after the 100th rule are well formed but are still dropped.
  EXPECT_EQ(ParseSiteHeaders(many).size(), kMaxHeaderRules);
  const std::string long_pattern = "/" + std::string(kMaxPattern, 'a');
  // The pattern is 257 bytes, one over kMaxPattern, so its header line goes with it.
  EXPECT_TRUE(ParseSiteHeaders(long_pattern + "\n  Link: <x>\n").empty());
  std::string big = "/x\n  Link: <x>\n";
  big.resize(kMaxHeadersSize + 1, '#');
  // One byte over kMaxHeadersSize discards the whole file, including the valid rule at its start.
  EXPECT_TRUE(ParseSiteHeaders(big).empty());
}

TEST(SiteHeadersTest, PatternsMatchPaths) {
  struct Case {
    const char* pattern;
    const char* path;
    bool match;
  };
  // "/u//posts" fails because a placeholder needs a non-"/" byte to start on. "/a:b" is literal
  // because ":" opens a placeholder only right after "/".
  const Case cases[] = {
      {"/*", "/", true},
      {"/*", "/a/b/c.html", true},
      {"/", "/", true},
      {"/", "/index.html", false},
      {"/*.css", "/style.css", true},
      {"/*.css", "/assets/deep/style.css", true},
      {"/*.css", "/style.css.map", false},
      {"/assets/*", "/assets/", true},
      {"/assets/*", "/assets", false},
      {"/assets/*", "/assets2/x", false},
      {"/a*b*c", "/aXbYc", true},
      {"/a*b*c", "/aXbY", false},
      {"/u/:id/posts", "/u/ann/posts", true},
      {"/u/:id/posts", "/u//posts", false},
      {"/u/:id/posts", "/u/ann/bob/posts", false},
      {"/u/:id", "/u/ann", true},
      {"/u/:id", "/u/", false},
      {"/u/:id/*", "/u/ann/x/y", true},
      {"/a:b", "/a:b", true},
      {"/a:b", "/axb", false},
      {"/exact.html", "/exact.html", true},
      {"/exact.html", "/exact.htm", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PatternMatches(c.pattern, c.path), c.match) << c.pattern << " ~ " << c.path;
  }
}

TEST(SiteHeadersTest, EveryMatchingRuleAppliesInOrder) {
  const auto rules = ParseSiteHeaders(
      "/*\n  X-Frame-Options: DENY\n  Content-Security-Policy: default-src 'self'\n"
      "/docs/*\n  Content-Security-Policy: img-src *\n  Referrer-Policy: no-referrer\n"
      "/other\n  Link: <x>\n");
  EXPECT_EQ(SiteHeadersFor(rules, "/docs/a.html"),
            (Headers{{"X-Frame-Options", "DENY"},
                     {"Content-Security-Policy", "default-src 'self', img-src *"},
                     {"Referrer-Policy", "no-referrer"}}));
  EXPECT_EQ(SiteHeadersFor(rules, "/"),
            (Headers{{"X-Frame-Options", "DENY"}, {"Content-Security-Policy", "default-src 'self'"}}));
  EXPECT_TRUE(SiteHeadersFor({}, "/").empty());
}

}  // namespace
}  // namespace velmora::gateway
