// The small parts of answering: ranges, entity tags, content types, URL
// paths and host routing, each a table of cases.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gateway/conditional.h"
#include "gateway/content_type.h"
#include "gateway/gateway_fixture_test.h"
#include "gateway/host_route.h"
#include "gateway/listing.h"
#include "gateway/url_path.h"

namespace velmora::gateway {
namespace {

TEST(RangeTest, Table) {
  struct Case {
    const char* header;
    std::uint64_t size;
    RangeRequest::Kind kind;
    std::uint64_t first, last;
  };
  // Worked rows: "bytes=90-200" on 100 bytes clamps the last byte to 99. "bytes=-30" is a suffix,
  // giving bytes 70 to 99, and "bytes=-300" starts at 0. A start at or past the size, a zero
  // suffix, or any range on an empty body is unsatisfiable. A reversed range, a list of ranges, an
  // unknown unit and an overlong number are all ignored as kWhole.
  const Case cases[] = {
      {"", 100, RangeRequest::kWhole, 0, 0},
      {"bytes=0-9", 100, RangeRequest::kPartial, 0, 9},
      {"Bytes=10-", 100, RangeRequest::kPartial, 10, 99},
      {"bytes=90-200", 100, RangeRequest::kPartial, 90, 99},
      {"bytes=-30", 100, RangeRequest::kPartial, 70, 99},
      {"bytes=-300", 100, RangeRequest::kPartial, 0, 99},
      {"bytes=99-99", 100, RangeRequest::kPartial, 99, 99},
      {"bytes=100-", 100, RangeRequest::kUnsatisfiable, 0, 0},
      {"bytes=100-200", 100, RangeRequest::kUnsatisfiable, 0, 0},
      {"bytes=-0", 100, RangeRequest::kUnsatisfiable, 0, 0},
      {"bytes=0-", 0, RangeRequest::kUnsatisfiable, 0, 0},
      {"bytes=-5", 0, RangeRequest::kUnsatisfiable, 0, 0},
      {"bytes=5-4", 100, RangeRequest::kWhole, 0, 0},
      {"bytes=0-1,5-6", 100, RangeRequest::kWhole, 0, 0},
      {"bytes=a-b", 100, RangeRequest::kWhole, 0, 0},
      {"bytes=-", 100, RangeRequest::kWhole, 0, 0},
      {"items=0-1", 100, RangeRequest::kWhole, 0, 0},
      {"bytes=99999999999999999999999-", 100, RangeRequest::kWhole, 0, 0},
  };
  for (const Case& c : cases) {
    // SCOPED_TRACE tags each failure with the row's header, so a failing row of the table can be
    // told from the others.
    SCOPED_TRACE(c.header);
    const RangeRequest r = ParseRange(c.header, c.size);
    EXPECT_EQ(r.kind, c.kind);
    // First and last are compared only for kPartial; for the other kinds the rows hold zeros that
    // are never checked.
    if (c.kind == RangeRequest::kPartial) {
      EXPECT_EQ(r.first, c.first);
      EXPECT_EQ(r.last, c.last);
    }
  }
}

// EtagMatches takes a header's list of tags first and the entity's tag second. A weak W/ member of
// a list still matches, and "*" matches any tag. An unquoted or longer tag does not match, and an
// empty list or one of bare commas matches nothing.
TEST(EtagTest, Table) {
  EXPECT_TRUE(EtagMatches("\"abc\"", "\"abc\""));
  EXPECT_TRUE(EtagMatches("\"x\", W/\"abc\"", "\"abc\""));
  EXPECT_TRUE(EtagMatches("*", "\"abc\""));
  EXPECT_FALSE(EtagMatches("", "\"abc\""));
  EXPECT_FALSE(EtagMatches("abc", "\"abc\""));
  EXPECT_FALSE(EtagMatches("\"abcd\"", "\"abc\""));
  EXPECT_FALSE(EtagMatches(" , ", "\"abc\""));
}

// Types go by extension, with case ignored ("A.CSS") and only the last dot counting
// ("app.min.js"). A name with no extension, an empty one or an unknown one gives nullopt.
TEST(ContentTypeTest, ByNameAndSniffed) {
  EXPECT_EQ(ContentTypeByName("index.html"), "text/html; charset=utf-8");
  EXPECT_EQ(ContentTypeByName("A.CSS"), "text/css; charset=utf-8");
  EXPECT_EQ(ContentTypeByName("app.min.js"), "text/javascript; charset=utf-8");
  EXPECT_EQ(ContentTypeByName("clip.mp4"), "video/mp4");
  EXPECT_EQ(ContentTypeByName("logo.svg"), "image/svg+xml");
  EXPECT_EQ(ContentTypeByName("README"), std::nullopt);
  EXPECT_EQ(ContentTypeByName("file."), std::nullopt);
  EXPECT_EQ(ContentTypeByName("x.unknown"), std::nullopt);
  struct Case {
    std::string head;
    const char* type;
  };
  // Rows built as std::string(text, n) keep their embedded NUL bytes, which a plain literal would
  // cut off. Blanks before an HTML tag still sniff as HTML, but "<pre>" does not. UTF-8 text and
  // empty input are plain text, and a NUL inside text makes it octet-stream.
  const Case cases[] = {
      {"\x89PNG\r\n\x1a\n....", "image/png"},
      {"GIF89a..", "image/gif"},
      {"\xff\xd8\xff\xe0", "image/jpeg"},
      {std::string("RIFF\x10\0\0\0WEBPVP8 ", 16), "image/webp"},
      {std::string("\0\0\0\x18" "ftypmp42", 12), "video/mp4"},
      {"%PDF-1.7", "application/pdf"},
      {std::string("\0asm\1\0\0\0", 8), "application/wasm"},
      {"  \n<!DOCTYPE HTML>", "text/html; charset=utf-8"},
      {"<p>hi</p>", "text/html; charset=utf-8"},
      {"<pre>x", "text/plain; charset=utf-8"},
      {"<?xml version=\"1.0\"?>", "text/xml; charset=utf-8"},
      {"plain text, caf\xc3\xa9\n", "text/plain; charset=utf-8"},
      {"", "text/plain; charset=utf-8"},
      {std::string("text\0more", 9), "application/octet-stream"},
  };
  for (const Case& c : cases) EXPECT_EQ(SniffContentType(c.head), c.type) << c.head;
}

// "%2F" decodes inside its segment ("c/d") instead of splitting it. Empty segments from "//" are
// dropped, and a final "/" sets trailing_slash.
TEST(UrlPathTest, DecodeJoinAndQuery) {
  auto p = DecodePath("/a%20b//c%2Fd/%25/");
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(p->segments, (std::vector<std::string>{"a b", "c/d", "%"}));
  EXPECT_TRUE(p->trailing_slash);
  EXPECT_FALSE(DecodePath("/a")->trailing_slash);
  EXPECT_TRUE(DecodePath("/")->segments.empty());
  // A '%' not followed by two hex digits makes decoding fail.
  for (const char* bad : {"/%", "/%4", "/%zz", "/a%g0"}) EXPECT_FALSE(DecodePath(bad).ok()) << bad;
  // JoinPath escapes each segment again, including '/' and the UTF-8 bytes of "é" as uppercase
  // hex. With no segments it gives "/".
  EXPECT_EQ(JoinPath({"a b", "c/d", "é"}, false), "/a%20b/c%2Fd/%C3%A9");
  EXPECT_EQ(JoinPath({}, false), "/");
  EXPECT_EQ(JoinPath({"x"}, true), "/x/");
  // Keys match whole ("formats" is not "format"). Values are decoded, with both %20 and '+'
  // becoming spaces, and an absent key gives nullopt.
  EXPECT_EQ(QueryParam("a=1&format=car", "format"), "car");
  EXPECT_EQ(QueryParam("format=a%20b+c", "format"), "a b c");
  EXPECT_EQ(QueryParam("formats=car", "format"), std::nullopt);
  EXPECT_EQ(QueryParam("", "format"), std::nullopt);
  std::string_view path, query;
  // Only the first '?' splits the target, so a later '?' stays in the query.
  SplitTarget("/x?y=1?z", &path, &query);
  EXPECT_EQ(path, "/x");
  EXPECT_EQ(query, "y=1?z");
}

// A row whose kind is nullopt expects RouteFor to give no route at all, not just an empty label or
// port.
TEST(HostRouteTest, Table) {
  testing::FakeCatalog catalog;
  catalog.domains["www.example.org"] = SiteRoot{};
  struct Case {
    const char* host;
    const char* path;
    std::optional<Route::Kind> kind;
    const char* label;
    const char* port;
  };
  // Host names are lowered and a final dot dropped, and the port is kept as sent. Bare localhost
  // or an address routes only /ipfs/ paths. A malformed or too deep label under localhost gives
  // kNoSite rather than no route. A name that merely contains localhost gets no route, and a site
  // keeps its own /ipfs/ paths.
  const Case cases[] = {
      {"hello.localhost:8080", "/", Route::kSite, "hello", "8080"},
      {"Hello.LOCALHOST.", "/x", Route::kSite, "hello", ""},
      {"bafyabc.ipfs.localhost:8080", "/", Route::kSubdomain, "bafyabc", "8080"},
      {"bafyabc.ipfs.localhost:80@evil.com", "/", Route::kSubdomain, "bafyabc", ""},
      {"127.0.0.1:8080", "/ipfs/bafy/x", Route::kPath, "", "8080"},
      {"localhost:8080", "/ipfs/bafy", Route::kPath, "", "8080"},
      {"[::1]:8080", "/ipfs/bafy", Route::kPath, "", ""},
      {"127.0.0.1:8080", "/v1/user", std::nullopt, "", ""},
      {"localhost", "/", std::nullopt, "", ""},
      {"a.b.localhost", "/", Route::kNoSite, "", ""},
      {"ipfs.localhost", "/", Route::kNoSite, "", ""},
      {"my_site.localhost", "/", Route::kNoSite, "", ""},
      {"-x.localhost", "/", Route::kNoSite, "", ""},
      {"x.y.ipfs.localhost", "/", Route::kNoSite, "", ""},
      {"x.ipfs.localhost.evil.com", "/", std::nullopt, "", ""},
      {"hellolocalhost", "/", std::nullopt, "", ""},
      {"hello.localhost", "/ipfs/bafy", Route::kSite, "hello", ""},  // a path inside the site
      {"www.example.org:443", "/", Route::kDomain, "www.example.org", "443"},
      {"WWW.EXAMPLE.ORG.", "/ipfs/bafy", Route::kDomain, "www.example.org", ""},
      {"other.example.org", "/", std::nullopt, "", ""},
      {"other.example.org", "/ipfs/bafy", Route::kPath, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    auto route = RouteFor(c.host, c.path, "localhost", catalog);
    // ASSERT ends the test at the first row whose presence of a route differs, so *c.kind below is
    // never read from an empty optional.
    ASSERT_EQ(route.has_value(), c.kind.has_value());
    if (!route) continue;
    EXPECT_EQ(route->kind, *c.kind);
    EXPECT_EQ(route->label, c.label);
    EXPECT_EQ(route->port, c.port);
  }
}

// Rejected here: a single label, an address, empty labels, a leading hyphen, an underscore, a
// 64-character label and the long name below.
TEST(HostRouteTest, NamesOfHosts) {
  for (const char* good : {"example.org", "www.example.org", "a-b.c9.example", "xn--bcher-kva.example"}) {
    EXPECT_TRUE(IsDomainName(good)) << good;
  }
  const std::string long_label(64, 'a');
  // 250 'a's with a dot inserted at index 100, plus ".org", gives 255 characters with labels of
  // 100 and 150 characters.
  const std::string long_name = std::string(250, 'a').insert(100, ".") + ".org";
  for (const std::string& bad : {std::string("localhost"), std::string("127.0.0.1"), std::string("a..b"),
                                 std::string(".example.org"), std::string("-a.org"), std::string("a_b.org"),
                                 long_label + ".org", long_name, std::string("")}) {
    EXPECT_FALSE(IsDomainName(bad)) << bad;
  }
  EXPECT_TRUE(IsSiteLabel("a"));
  EXPECT_TRUE(IsSiteLabel("my-blog-2"));
  // Site labels take lowercase letters, digits and inner hyphens, up to 63 characters, and "ipfs"
  // is refused.
  for (const char* bad : {"", "ipfs", "-a", "a-", "A", "a.b", "a_b"}) EXPECT_FALSE(IsSiteLabel(bad)) << bad;
  EXPECT_TRUE(IsSiteLabel(std::string(63, 'a')));
  EXPECT_FALSE(IsSiteLabel(std::string(64, 'a')));
}

// The entry name and the path carry markup. The page must hold them only as escaped text, and the
// link must be percent-escaped and then HTML-escaped. The 7 is the entry's tsize, shown in the
// size column.
TEST(ListingTest, EscapesEverything) {
  EXPECT_EQ(EscapeHtml("<a href=\"x\">'&'</a>"), "&lt;a href=&quot;x&quot;&gt;&#39;&amp;&#39;&lt;/a&gt;");
  const std::string page = DirectoryListing("/<b>/", false, {ipfs::DirEntry{"\"><script>", {}, 7}});
  EXPECT_EQ(page.find("<script>"), std::string::npos);
  EXPECT_EQ(page.find("<b>"), std::string::npos);
  EXPECT_NE(page.find("<a href=\"./%22%3E%3Cscript%3E\">&quot;&gt;&lt;script&gt;</a></td><td>7</td>"),
            std::string::npos);
}

}  // namespace
}  // namespace velmora::gateway
