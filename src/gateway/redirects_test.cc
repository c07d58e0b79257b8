/*
 * Tests the _redirects parser, the rule matcher and the building of a redirect's Location. The
 * parse tests check each accepted form field by field. They also check each rejected line's exact
 * message with its line number, and the size limit at exactly kMaxRedirectsSize. The match tests
 * run one ordered rule list over many paths, covering first-match-wins, placeholder and splat
 * substitution, and escaping. The Location tests check how the request's query merges with the
 * target's and how non-ASCII bytes are escaped.
 */
#include "gateway/redirects.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace velmora::gateway {
namespace {

TEST(RedirectsParseTest, GoodLines) {
  struct Case {
    const char* text;
    std::vector<std::string> from;
    bool splat;
    const char* to;
    int status;
  };
  // "/pre* /x 308" shows that the star may end a literal segment, so `from` keeps "pre*" whole. "/
  // /home" gives an empty `from`. "%C3%A9" is decoded into `from`'s bytes, while `to` is kept
  // exactly as written.
  const Case cases[] = {
      {"/a /b", {"a"}, false, "/b", 301},
      {"  /a\t/b   302  ", {"a"}, false, "/b", 302},
      {"/a /b 200\r", {"a"}, false, "/b", 200},
      {"/blog/* /posts/:splat 301", {"blog", "*"}, true, "/posts/:splat", 301},
      {"/* /index.html 200", {"*"}, true, "/index.html", 200},
      {"/pre* /x 308", {"pre*"}, true, "/x", 308},
      {"/u/:id/:tab /p/:id?t=:tab 303", {"u", ":id", ":tab"}, false, "/p/:id?t=:tab", 303},
      {"/caf%C3%A9 /cafe 307", {"caf\xc3\xa9"}, false, "/cafe", 307},
      {"/x https://example.com/y 302", {"x"}, false, "https://example.com/y", 302},
      {"/ /home", {}, false, "/home", 301},
      {"/e /404.html 404", {"e"}, false, "/404.html", 404},
      {"/e /x.html 410", {"e"}, false, "/x.html", 410},
      {"/e /x.html 451", {"e"}, false, "/x.html", 451},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto rules = ParseRedirects(c.text);
    ASSERT_TRUE(rules.ok()) << rules.error().message();
    ASSERT_EQ(rules->size(), 1u);
    EXPECT_EQ((*rules)[0].from, c.from);
    EXPECT_EQ((*rules)[0].splat, c.splat);
    EXPECT_EQ((*rules)[0].to, c.to);
    EXPECT_EQ((*rules)[0].status, c.status);
  }
}

TEST(RedirectsParseTest, CommentsAndBlankLinesAreSkippedButCounted) {
  auto rules = ParseRedirects("# head\n\n   \n\t# indented comment\n/a /b\n/c /d 302\n");
  ASSERT_TRUE(rules.ok());
  EXPECT_EQ(rules->size(), 2u);
  // Empty text parses to an empty rule list, not an error.
  EXPECT_TRUE(ParseRedirects("")->empty());
  auto bad = ParseRedirects("# one\n\n/a /b\nnope /b\n");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message(), "_redirects: line 4: from must begin with /");
}

TEST(RedirectsParseTest, MalformedLines) {
  struct Case {
    const char* line;
    const char* reason;
  };
  const Case cases[] = {
      {"/only-from", "want from, to and an optional status"},
      {"/a /b 301 extra", "more than three fields"},
      {"a /b", "from must begin with /"},
      {"/a b", "to must be a path or an http(s) URL"},
      {"/a ftp://x/y", "to must be a path or an http(s) URL"},
      {"/a /b 299", "unsupported status"},
      {"/a /b 200!", "unsupported status"},
      {"/a /b 3O1", "unsupported status"},
      {"/a /b 500", "unsupported status"},
      {"/a/*/b /c", "* is allowed only at the end of from"},
      {"/a/:x-y /c", "bad placeholder in from"},
      {"/a/: /c", "bad placeholder in from"},
      {"/a%zz /c", "bad escape in from"},
      {"/a https://e.com/ 200", "status 200 needs a path"},
      {"/a https://e.com/ 404", "status 404 needs a path"},
      {"/a/:x/:x /c", "placeholder :x repeated in from"},
      {"/a /b\x01" "c", "control character"},
      {"/a\x7f /b", "control character"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    auto rules = ParseRedirects(std::string("/fine /ok\n") + c.line + "\n");
    ASSERT_FALSE(rules.ok());
    EXPECT_EQ(rules.error().message(), std::string("_redirects: line 2: ") + c.reason);
  }
}

TEST(RedirectsParseTest, SizeLimit) {
  std::string text;
  while (text.size() < kMaxRedirectsSize) text += "# padding\n";
  // The resize makes the text exactly the limit long, which must still parse; the one byte added
  // next must fail.
  text.resize(kMaxRedirectsSize);
  EXPECT_TRUE(ParseRedirects(text).ok());
  text += "\n";
  auto big = ParseRedirects(text);
  ASSERT_FALSE(big.ok());
  EXPECT_EQ(big.error().message(), "_redirects: file larger than 65536 bytes");
}

TEST(RedirectsMatchTest, FirstMatchWinsWithPlaceholders) {
  // "/exact" appears twice, so the second rule can never be reached.
  auto rules = ParseRedirects(
      "/exact /one 302\n"
      "/exact /never 302\n"
      "/blog/* /posts/:splat\n"
      "/u/:name/:tab /people/:name/:tab/:nameless 307\n"
      "/shop* /store:splat 308\n"
      "/caf\xc3\xa9* /cafe/:splat 302\n"
      "/spa/* /index.html 200\n");
  ASSERT_TRUE(rules.ok());
  struct Case {
    std::vector<std::string> path;
    const char* to;  // nullptr: no match
    int status;
  };
  const Case cases[] = {
      {{"exact"}, "/one", 302},
      {{"exact", "more"}, nullptr, 0},
      {{"blog"}, "/posts/", 301},
      {{"blog", "2024", "a b&c"}, "/posts/2024/a%20b%26c", 301},
      {{"u", "ann", "posts"}, "/people/ann/posts/:nameless", 307},
      {{"u", "ann"}, nullptr, 0},
      {{"u", "../x", "y"}, "/people/..%2Fx/y/:nameless", 307},
      {{"shopping", "cart"}, "/storeping/cart", 308},
      {{"caf\xc3\xa9s", "menu"}, "/cafe/s/menu", 302},  // an escaped prefix
      {{"spa", "about", "team"}, "/index.html", 200},
      {{"elsewhere"}, nullptr, 0},
      {{}, nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.empty() ? "/" : c.path.back());
    auto match = MatchRedirect(*rules, c.path);
    if (c.to == nullptr) {
      // The streamed match->to is evaluated only when the expectation fails, that is when a match
      // exists.
      EXPECT_FALSE(match.has_value()) << match->to;
      continue;
    }
    ASSERT_TRUE(match.has_value());
    EXPECT_EQ(match->to, c.to);
    EXPECT_EQ(match->status, c.status);
  }
}

TEST(RedirectsLocationTest, KeepsTheRequestsQuery) {
  struct Case {
    const char* to;
    const char* query;
    const char* location;
  };
  // The request's t=9 replaces the target's t=2 in its place while u=3 is appended. A bare "s"
  // overrides "s=1". The query goes before the fragment. The empty parameters of "&&x=1&" are
  // dropped.
  const Case cases[] = {
      {"/a", "", "/a"},
      {"/a", "x=1", "/a?x=1"},
      {"/a?s=1&t=2", "", "/a?s=1&t=2"},
      {"/a?s=1&t=2", "t=9&u=3", "/a?s=1&t=9&u=3"},
      {"/a?s=1", "s", "/a?s"},
      {"/a#top", "x=1", "/a?x=1#top"},
      {"/a?s=1#top", "", "/a?s=1#top"},
      {"https://example.com/x?y=1", "y=2", "https://example.com/x?y=2"},
      {"/caf\xc3\xa9", "", "/caf%C3%A9"},
      {"/a", "&&x=1&", "/a?x=1"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RedirectLocation(c.to, c.query), c.location) << c.to << " ? " << c.query;
  }
}

}  // namespace
}  // namespace velmora::gateway
