// The gateway's site face as a table of requests against imported sites:
// status, headers and exact bodies, for paths, caching and conditions,
// ranges, compression, _headers and _redirects.
#include "gateway/gateway.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gateway/gateway_fixture_test.h"
#include "gateway/site_files.h"

namespace velmora::gateway {
namespace {

using testing::Answer;
using testing::Case;
using testing::kMiB;
using testing::Pattern;

// SiteFaceTest adds nothing to SitesTest; it only names the suite, so every test below reads the
// one Fixture built in SetUpTestSuite. The catalog's failure field is the one thing a test
// changes, and that test sets it back before it ends.
class SiteFaceTest : public testing::SitesTest {};

// Expected header values, compared as exact text by RunCases. Fill runs over them too, but these
// hold no {name} placeholders, so they pass through unchanged.
const char* const kHtml = "text/html; charset=utf-8";
const char* const kText = "text/plain; charset=utf-8";
const char* const kCss = "text/css; charset=utf-8";
const char* const kRevalidate = "public, max-age=0, must-revalidate";
const char* const kLongCss = "public, max-age=31536000, immutable";
// The HTTP-date form of the same moment as testing::kChanged, a different constant of the same
// name. Only "hello" and "bare" carry this time in their SiteRoot, so only they send it as
// Last-Modified.
const char* const kChanged = "Tue, 02 Jan 2024 03:04:05 GMT";
const char* const kEveryPageCsp = "default-src 'self'";

// Host handling: letter case, a port and a trailing dot on the host are all ignored, and a domain
// from catalog.domains serves the same root. On such a domain, "/ipfs/{site}/" is just a missing
// path within the site, so it gets the custom 404.
TEST_F(SiteFaceTest, PathsAndHosts) {
  // Each Case lists name, host, target, request headers, status, expected headers (an empty value
  // means absent), body (nullptr is not checked) and, last, the method.
  RunCases({
      {"site root serves index.html", "hello.localhost:8080", "/", {}, 200,
       {{"Content-Type", kHtml}, {"ETag", "\"{index}\""}, {"Cache-Control", kRevalidate}, {"Last-Modified", kChanged},
        {"Accept-Ranges", "bytes"}, {"Vary", "Accept-Encoding"}, {"Content-Encoding", ""},
        {"Access-Control-Allow-Origin", ""}, {"X-Ipfs-Path", ""}},
       "<!doctype html><title>home</title>"},
      {"site host letter case and port", "HELLO.LocalHost", "/style.css", {}, 200,
       {{"Content-Type", kCss}, {"ETag", "\"{style}\""}}, "h1{color:red}"},
      {"a site's own domain", "www.example.org", "/about/", {}, 200,
       {{"Content-Type", kHtml}, {"ETag", "\"{aboutindex}\""}, {"Cache-Control", kRevalidate}}, "<p>about</p>"},
      {"a site's own domain with port and case", "WWW.Example.org.:8443", "/style.css", {}, 200, {}, "h1{color:red}"},
      {"/ipfs/ on a site's own domain is the site's path", "www.example.org", "/ipfs/{site}/", {}, 404, {},
       "<p>custom 404</p>"},
      {"directory without slash", "hello.localhost", "/about?x=1", {}, 301,
       {{"Location", "/about/?x=1"}, {"Cache-Control", kRevalidate}}, ""},
      {"directory index", "hello.localhost", "/about/", {}, 200, {{"Content-Type", kHtml}}, "<p>about</p>"},
      {"escaped path decoded once", "hello.localhost", "/docs/a%26b%3Cc%3E.txt", {}, 200,
       {{"Content-Type", kText}}, "odd name"},
      {"double escape is a name", "hello.localhost", "/docs/a%2526b.txt", {}, 404, {}, "<p>custom 404</p>"},
      {"bad escape", "hello.localhost", "/docs/%zz", {}, 400, {{"Content-Type", kText}}, "bad escape in path\n"},
      {"listing", "hello.localhost", "/docs/", {}, 200,
       {{"Content-Type", kHtml}, {"ETag", "\"DirIndex-1_CID-{docs}\""}, {"Cache-Control", kRevalidate}},
       nullptr},
      {"sniffed text", "hello.localhost", "/docs/notes", {}, 200, {{"Content-Type", kText}}, "plain words\n"},
      {"sniffed html", "hello.localhost", "/docs/page", {}, 200, {{"Content-Type", kHtml}}, nullptr},
      {"sniffed binary", "hello.localhost", "/docs/blob", {}, 200,
       {{"Content-Type", "application/octet-stream"}, {"Vary", ""}}, nullptr},
      {"file below a file", "hello.localhost", "/style.css/x", {}, 404, {}, "<p>custom 404</p>"},
      {"parent segments are names", "hello.localhost", "/docs/../index.html", {}, 404, {}, "<p>custom 404</p>"},
      {"query parameters of the gateway mean nothing on a site", "hello.localhost",
       "/style.css?format=raw&filename=x.bin&download=true", {}, 200,
       {{"Content-Type", kCss}, {"Content-Disposition", ""}}, "h1{color:red}"},
      {"HEAD", "hello.localhost", "/style.css", {}, 200, {{"Content-Type", kCss}}, nullptr, "HEAD"},
      {"POST", "hello.localhost", "/", {}, 405, {{"Allow", "GET, HEAD"}}, "405 method not allowed\n", "POST"},
      {"OPTIONS on a site", "hello.localhost", "/", {}, 405, {{"Allow", "GET, HEAD"}}, "405 method not allowed\n",
       "OPTIONS"},
      {"no such site", "nobody.localhost", "/", {}, 404, {{"Cache-Control", kRevalidate}}, "404 page not found\n"},
      {"two labels under the site domain", "a.b.localhost", "/", {}, 404, {}, "404 page not found\n"},
      {"a label no site can have", "bad_name.localhost", "/", {}, 404, {}, "404 page not found\n"},
      {"the subdomain gateway's own label", "ipfs.localhost", "/", {}, 404, {}, "404 page not found\n"},
  });
}

// Conditional requests against the root's index.html, whose ETag is its quoted CID.
TEST_F(SiteFaceTest, ConditionsAndCaching) {
  // If-None-Match matches any tag in its list and ignores the W/ prefix. The 304 keeps ETag,
  // Cache-Control, Vary and the _headers values, but drops Content-Type, Last-Modified and
  // Accept-Ranges. If-Match is strict: a weak tag of the same CID fails with 412. The RFC 850 and
  // asctime forms of a later time both give 304. "spa" has no time, so If-Modified-Since is
  // ignored there.
  RunCases({
      {"If-None-Match", "hello.localhost", "/", {{"If-None-Match", "W/\"x\", \"{index}\""}}, 304,
       {{"ETag", "\"{index}\""}, {"Cache-Control", kRevalidate}, {"Vary", "Accept-Encoding"},
        {"X-Frame-Options", "DENY"}, {"Content-Type", ""}, {"Last-Modified", ""}, {"Accept-Ranges", ""}},
       nullptr},
      {"If-None-Match another tag", "hello.localhost", "/", {{"If-None-Match", "\"other\""}}, 200, {}, nullptr},
      {"If-None-Match on a listing", "hello.localhost", "/docs/",
       {{"If-None-Match", "\"DirIndex-1_CID-{docs}\""}}, 304, {{"ETag", "\"DirIndex-1_CID-{docs}\""}}, nullptr},
      {"If-Modified-Since the root changed", "hello.localhost", "/", {{"If-Modified-Since", kChanged}}, 304,
       {{"ETag", "\"{index}\""}}, nullptr},
      {"If-Modified-Since later, RFC 850 form", "hello.localhost", "/",
       {{"If-Modified-Since", "Wednesday, 03-Jan-24 00:00:00 GMT"}}, 304, {}, nullptr},
      {"If-Modified-Since later, asctime form", "hello.localhost", "/",
       {{"If-Modified-Since", "Wed Jan  3 00:00:00 2024"}}, 304, {}, nullptr},
      {"If-Modified-Since earlier", "hello.localhost", "/", {{"If-Modified-Since", "Mon, 01 Jan 2024 00:00:00 GMT"}},
       200, {{"Last-Modified", kChanged}}, "<!doctype html><title>home</title>"},
      {"If-Modified-Since unreadable", "hello.localhost", "/", {{"If-Modified-Since", "yesterday"}}, 200, {},
       nullptr},
      {"If-None-Match wins over If-Modified-Since", "hello.localhost", "/",
       {{"If-None-Match", "\"other\""}, {"If-Modified-Since", kChanged}}, 200, {}, nullptr},
      {"If-Modified-Since without a time for the site", "spa.localhost", "/",
       {{"If-Modified-Since", "Mon, 01 Jan 2035 00:00:00 GMT"}}, 200, {{"Last-Modified", ""}}, nullptr},
      {"If-Match another tag", "hello.localhost", "/", {{"If-Match", "\"other\""}}, 412, {},
       "412 precondition failed\n"},
      {"If-Match a weak tag of the file", "hello.localhost", "/", {{"If-Match", "W/\"{index}\""}}, 412, {},
       "412 precondition failed\n"},
      {"If-Match *", "hello.localhost", "/", {{"If-Match", "*"}}, 200, {}, nullptr},
      {"If-Unmodified-Since earlier", "hello.localhost", "/",
       {{"If-Unmodified-Since", "Mon, 01 Jan 2024 00:00:00 GMT"}}, 412, {}, "412 precondition failed\n"},
      {"If-Unmodified-Since the root changed", "hello.localhost", "/", {{"If-Unmodified-Since", kChanged}}, 200, {},
       nullptr},
      {"conditions do not apply to the 404 page", "hello.localhost", "/missing",
       {{"If-None-Match", "*"}, {"If-Match", "\"x\""}}, 404, {{"Cache-Control", kRevalidate}, {"Last-Modified", ""}},
       "<p>custom 404</p>"},
  });
}

// big.bin holds 2*kMiB+100 = 2097252 bytes, so its last offset is 2097251.
TEST_F(SiteFaceTest, Ranges) {
  RunCases({
      {"range across a leaf border", "hello.localhost", "/big.bin", {{"Range", "bytes=1048570-1048585"}}, 206,
       {{"Content-Range", "bytes 1048570-1048585/2097252"}, {"ETag", "\"{big}\""}}, nullptr},
      {"suffix range", "hello.localhost", "/big.bin", {{"Range", "bytes=-10"}}, 206,
       {{"Content-Range", "bytes 2097242-2097251/2097252"}}, nullptr},
      {"open range past the end is cut", "hello.localhost", "/big.bin", {{"Range", "bytes=2097250-99999999"}}, 206,
       {{"Content-Range", "bytes 2097250-2097251/2097252"}}, nullptr},
      {"unsatisfiable range", "hello.localhost", "/big.bin", {{"Range", "bytes=2097252-"}}, 416,
       {{"Content-Range", "bytes */2097252"}, {"Content-Type", kText}}, "416 range not satisfiable\n"},
      {"several ranges give the whole", "hello.localhost", "/style.css", {{"Range", "bytes=0-1,4-5"}}, 200,
       {{"Content-Range", ""}}, "h1{color:red}"},
      {"a range that cannot be read gives the whole", "hello.localhost", "/style.css", {{"Range", "bytes=abc"}},
       200, {{"Content-Range", ""}}, "h1{color:red}"},
      {"another unit gives the whole", "hello.localhost", "/style.css", {{"Range", "items=0-1"}}, 200, {},
       "h1{color:red}"},
      {"an end before the start gives the whole", "hello.localhost", "/style.css", {{"Range", "bytes=5-2"}}, 200, {},
       "h1{color:red}"},
      {"a number past 2^64 gives the whole", "hello.localhost", "/style.css",
       {{"Range", "bytes=99999999999999999999999-"}}, 200, {}, "h1{color:red}"},
      {"If-Range with the file's tag", "hello.localhost", "/style.css",
       {{"Range", "bytes=0-1"}, {"If-Range", "\"{style}\""}}, 206, {{"Content-Range", "bytes 0-1/13"}}, "h1"},
      {"If-Range with a tag of another deploy", "hello.localhost", "/style.css",
       {{"Range", "bytes=0-1"}, {"If-Range", "\"bafyold\""}}, 200, {{"Content-Range", ""}}, "h1{color:red}"},
      {"If-Range with a weak tag", "hello.localhost", "/style.css",
       {{"Range", "bytes=0-1"}, {"If-Range", "W/\"{style}\""}}, 200, {}, "h1{color:red}"},
      {"If-Range with the root's time", "hello.localhost", "/style.css",
       {{"Range", "bytes=0-1"}, {"If-Range", kChanged}}, 206, {}, "h1"},
      {"If-Range with an older time", "hello.localhost", "/style.css",
       {{"Range", "bytes=0-1"}, {"If-Range", "Mon, 01 Jan 2024 00:00:00 GMT"}}, 200, {}, "h1{color:red}"},
      {"If-Range without a range", "hello.localhost", "/style.css", {{"If-Range", "\"bafyold\""}}, 200, {},
       "h1{color:red}"},
      {"If-Range decides before an unsatisfiable range", "hello.localhost", "/style.css",
       {{"Range", "bytes=100-"}, {"If-Range", "\"bafyold\""}}, 200, {}, "h1{color:red}"},
      {"HEAD ignores Range", "hello.localhost", "/style.css", {{"Range", "bytes=0-1"}}, 200,
       {{"Content-Range", ""}}, nullptr, "HEAD"},
      {"a range of the 404 page is the page", "hello.localhost", "/missing", {{"Range", "bytes=0-1"}}, 404,
       {{"Accept-Ranges", ""}}, "<p>custom 404</p>"},
  });
}

// big.css is Stylesheet(100), about 4 KB of repetitive CSS. style.css is 13 bytes, too small to
// shrink, and big.bin is octet-stream.
TEST_F(SiteFaceTest, Compression) {
  // A gzip answer's ETag is the plain tag with ".gz" inside the quotes, and only that tag
  // revalidates it. q=0 refuses gzip, "*" with weight 0.5 accepts it, and a named gzip;q=0 beats
  // "*". A range always gets the plain bytes, so "bytes=0-5" is ".rule-". The binary file has no
  // Vary at all.
  RunCases({
      {"text asked in gzip", "hello.localhost", "/big.css", {{"Accept-Encoding", "gzip, deflate, br"}}, 200,
       {{"Content-Encoding", "gzip"}, {"ETag", "\"{bigcss}.gz\""}, {"Vary", "Accept-Encoding"},
        {"Content-Type", kCss}, {"Cache-Control", kLongCss}},
       nullptr},
      {"text without Accept-Encoding", "hello.localhost", "/big.css", {}, 200,
       {{"Content-Encoding", ""}, {"ETag", "\"{bigcss}\""}, {"Vary", "Accept-Encoding"}}, nullptr},
      {"gzip refused by weight", "hello.localhost", "/big.css", {{"Accept-Encoding", "gzip;q=0, br"}}, 200,
       {{"Content-Encoding", ""}}, nullptr},
      {"gzip taken by *", "hello.localhost", "/big.css", {{"Accept-Encoding", "*;q=0.5"}}, 200,
       {{"Content-Encoding", "gzip"}}, nullptr},
      {"gzip refused by name beside *", "hello.localhost", "/big.css", {{"Accept-Encoding", "*, gzip;q=0"}}, 200,
       {{"Content-Encoding", ""}}, nullptr},
      {"a file gzip does not shrink", "hello.localhost", "/style.css", {{"Accept-Encoding", "gzip"}}, 200,
       {{"Content-Encoding", ""}, {"ETag", "\"{style}\""}, {"Vary", "Accept-Encoding"}}, "h1{color:red}"},
      {"no gzip for a type that does not compress", "hello.localhost", "/big.bin", {{"Accept-Encoding", "gzip"}},
       200, {{"Content-Encoding", ""}, {"Vary", ""}}, nullptr},
      {"no gzip on a range", "hello.localhost", "/big.css", {{"Accept-Encoding", "gzip"}, {"Range", "bytes=0-5"}},
       206, {{"Content-Encoding", ""}, {"ETag", "\"{bigcss}\""}}, ".rule-"},
      {"the gzip tag revalidates the gzip answer", "hello.localhost", "/big.css",
       {{"Accept-Encoding", "gzip"}, {"If-None-Match", "\"{bigcss}.gz\""}}, 304,
       {{"ETag", "\"{bigcss}.gz\""}, {"Content-Encoding", ""}}, nullptr},
      {"the plain tag does not revalidate the gzip answer", "hello.localhost", "/big.css",
       {{"Accept-Encoding", "gzip"}, {"If-None-Match", "\"{bigcss}\""}}, 200, {{"Content-Encoding", "gzip"}},
       nullptr},
      {"HEAD in gzip", "hello.localhost", "/big.css", {{"Accept-Encoding", "gzip"}}, 200,
       {{"Content-Encoding", "gzip"}}, nullptr, "HEAD"},
      {"a large text streams in gzip", "hello.localhost", "/huge.txt", {{"Accept-Encoding", "gzip"}}, 200,
       {{"Content-Encoding", "gzip"}, {"ETag", "\"{huge}.gz\""}}, nullptr},
  });
}

TEST_F(SiteFaceTest, HeadersFile) {
  RunCases({
      {"every page", "hello.localhost", "/about/", {}, 200,
       {{"X-Frame-Options", "DENY"}, {"Content-Security-Policy", kEveryPageCsp}, {"Referrer-Policy", ""},
        {"Set-Cookie", ""}, {"Content-Type", kHtml}, {"Link", ""}, {"Cache-Control", kRevalidate}},
       "<p>about</p>"},
      {"a pattern's Cache-Control replaces the site's", "hello.localhost", "/style.css", {}, 200,
       {{"Cache-Control", kLongCss}}, nullptr},
      {"values of two rules are joined", "hello.localhost", "/docs/notes", {}, 200,
       {{"Content-Security-Policy", "default-src 'self', img-src *"}, {"Referrer-Policy", "no-referrer"}}, nullptr},
      {"on a redirect", "hello.localhost", "/old", {}, 301, {{"X-Frame-Options", "DENY"}}, ""},
      {"on the 404 page", "hello.localhost", "/missing", {}, 404, {{"X-Frame-Options", "DENY"}},
       "<p>custom 404</p>"},
      {"on a 304", "hello.localhost", "/style.css", {{"If-None-Match", "\"{style}\""}}, 304,
       {{"Cache-Control", kLongCss}, {"X-Frame-Options", "DENY"}}, nullptr},
      {"not served itself", "hello.localhost", "/_headers", {}, 404, {}, "<p>custom 404</p>"},
      {"a site without one", "bare.localhost", "/", {}, 200, {{"X-Frame-Options", ""}, {"Cache-Control", kRevalidate}},
       "bare"},
  });
}

// Rules from kRedirects are consulted only when the path does not exist, as the case for "/about/"
// checks.
TEST_F(SiteFaceTest, RedirectsFile) {
  RunCases({
      {"redirect", "hello.localhost", "/old", {}, 301, {{"Location", "/about/"}, {"Cache-Control", kRevalidate}}, ""},
      {"splat", "hello.localhost", "/blog/2024/a%20b", {}, 302, {{"Location", "/posts/2024/a%20b"}}, ""},
      {"placeholder", "hello.localhost", "/u/ann/", {}, 307, {{"Location", "/people/ann"}}, ""},
      {"the request's query is kept", "hello.localhost", "/old?from=mail", {}, 301,
       {{"Location", "/about/?from=mail"}}, ""},
      {"the request's query wins over the rule's", "hello.localhost", "/search?q=mine&x=1", {}, 302,
       {{"Location", "/find?static=1&q=mine&x=1"}}, ""},
      {"rewrite", "hello.localhost", "/app/deep/link", {}, 200, {{"Content-Type", kHtml}},
       "<!doctype html><title>home</title>"},
      {"gone with its page", "hello.localhost", "/gone", {}, 410, {{"Content-Type", kHtml}},
       "<p>gone for good</p>"},
      {"gone to a missing page shows 404.html", "hello.localhost", "/gone-away", {}, 410, {{"Content-Type", kHtml}},
       "<p>custom 404</p>"},
      {"451 to a missing page shows 404.html", "hello.localhost", "/legal", {}, 451, {}, "<p>custom 404</p>"},
      {"a rewrite to a missing page is the 404 page", "hello.localhost", "/lost", {}, 404, {},
       "<p>custom 404</p>"},
      {"a rewrite to a rule file is the 404 page", "hello.localhost", "/hidden", {}, 404, {}, "<p>custom 404</p>"},
      {"redirect to a URL", "hello.localhost", "/away", {}, 301, {{"Location", "https://example.com/x"}}, ""},
      {"custom 404", "hello.localhost", "/missing.html", {}, 404, {{"Content-Type", kHtml}}, "<p>custom 404</p>"},
      {"an existing path wins over rules", "hello.localhost", "/about/", {}, 200, {}, "<p>about</p>"},
      {"_redirects is not served", "hello.localhost", "/_redirects", {}, 404, {}, "<p>custom 404</p>"},
      {"gone without 404.html", "bare.localhost", "/gone", {}, 410, {{"Content-Type", kText}}, "410 gone\n"},
      {"451 without 404.html", "bare.localhost", "/legal", {}, 451, {},
       "451 unavailable for legal reasons\n"},
      {"a rewrite to a missing page without 404.html", "bare.localhost", "/lost", {}, 404, {},
       "404 page not found\n"},
      {"plain 404", "bare.localhost", "/nothing", {}, 404, {{"Content-Type", kText}}, "404 page not found\n"},
      {"malformed _redirects names its line", "broken.localhost", "/nothing", {}, 500, {{"Content-Type", kText}},
       "_redirects: line 2: unsupported status\n"},
      {"malformed _redirects only when used", "broken.localhost", "/", {}, 200, {}, "x"},
      {"spa deep link", "spa.localhost", "/about/team", {}, 200, {{"Content-Type", kHtml}}, "<div id=app></div>"},
      {"spa real file", "spa.localhost", "/app.js", {}, 200, {{"Content-Type", "text/javascript; charset=utf-8"}},
       "route()"},
  });
}

// CheckRedirectsFile passes a valid file and a site with none. Its message is the 500 body without
// the trailing newline.
TEST_F(SiteFaceTest, ADeployChecksItsRedirectsFile) {
  EXPECT_TRUE(CheckRedirectsFile(f_->store, f_->site).ok());
  EXPECT_TRUE(CheckRedirectsFile(f_->store, f_->catalog.sites["spa"].root).ok());  // it has none
  const base::Status broken = CheckRedirectsFile(f_->store, f_->catalog.sites["broken"].root);
  ASSERT_FALSE(broken.ok());
  EXPECT_EQ(broken.error().message(), "_redirects: line 2: unsupported status");
  // A store that cannot give the root is a failure, not a pass.
  const ipfs::BlockStore empty;
  EXPECT_FALSE(CheckRedirectsFile(empty, f_->site).ok());
}

// Here the bytes themselves are checked against Pattern, not only the headers, so a range that
// reads from the wrong offset fails.
TEST_F(SiteFaceTest, RangesReadTheRightBytes) {
  struct Range {
    const char* header;
    std::uint64_t first, length;
  };
  // The third range is a single byte. The empty header value counts as no range, so the whole
  // 2097252 bytes come back.
  for (const Range& r : {Range{"bytes=1048570-1048585", 1048570, 16}, Range{"bytes=-10", 2097242, 10},
                         Range{"bytes=0-0", 0, 1}, Range{"", 0, 2 * kMiB + 100}}) {
    SCOPED_TRACE(r.header);
    const Answer answer = Get("hello.localhost", "/big.bin", {{"Range", r.header}});
    EXPECT_EQ(answer.body, Pattern(r.first, r.length));
    // content_length is an optional; EXPECT_EQ compares it with the plain number, so an absent
    // length fails.
    EXPECT_EQ(answer.content_length, r.length);
    EXPECT_EQ(answer.Header("Content-Type"), "application/octet-stream");
  }
  // HEAD sends no body but still reports the file's full length.
  const Answer head = Get("hello.localhost", "/big.bin", {}, "HEAD");
  EXPECT_EQ(head.content_length, 2 * kMiB + 100);
}

// Gunzip returns "<not gzip>" unless the data is one complete gzip member with no bytes after it.
// An equal result therefore proves the body is exactly the file.
TEST_F(SiteFaceTest, GzipBodiesHoldTheFile) {
  const std::string css = testing::Stylesheet(100);
  const Answer small = Get("hello.localhost", "/big.css", {{"Accept-Encoding", "gzip"}});
  EXPECT_EQ(testing::Gunzip(small.body), css);
  // The gzip body must be under a third of the CSS's size.
  EXPECT_LT(small.body.size(), css.size() / 3);
  EXPECT_EQ(small.content_length, small.body.size());
  // Kept in memory: the second answer is the same bytes.
  EXPECT_EQ(Get("hello.localhost", "/big.css", {{"Accept-Encoding", "gzip"}}).body, small.body);
  // HEAD in gzip reports the same length as the GET body.
  const Answer head = Get("hello.localhost", "/big.css", {{"Accept-Encoding", "gzip"}}, "HEAD");
  EXPECT_EQ(head.content_length, small.body.size());
  // Past the kept size, the answer streams without a length.
  const Answer large = Get("hello.localhost", "/huge.txt", {{"Accept-Encoding", "gzip"}});
  EXPECT_FALSE(large.content_length.has_value());
  EXPECT_EQ(testing::Gunzip(large.body), testing::Stylesheet(12000));
  // A listing is compressed too.
  const Answer listing = Get("hello.localhost", "/docs/", {{"Accept-Encoding", "gzip"}});
  EXPECT_EQ(listing.Header("Content-Encoding"), "gzip");
  // The listing in gzip must decompress to exactly the plain listing.
  EXPECT_EQ(testing::Gunzip(listing.body), Get("hello.localhost", "/docs/").body);
}

// Shows how a listing renders the name "a&b<c>.txt".
TEST_F(SiteFaceTest, ListingEscapesAndLinks) {
  const Answer site = Get("hello.localhost", "/docs/");
  // The href is percent-encoded and the link text is HTML-escaped. A raw "<c>" anywhere in the
  // page would fail the next check.
  EXPECT_NE(site.body.find("<a href=\"./a%26b%3Cc%3E.txt\">a&amp;b&lt;c&gt;.txt</a>"), std::string::npos)
      << site.body;
  EXPECT_EQ(site.body.find("<c>"), std::string::npos);
  EXPECT_NE(site.body.find("<title>Index of /docs/</title>"), std::string::npos);
  EXPECT_NE(site.body.find("<a href=\"../\">..</a>"), std::string::npos);
  // A site's listing of its root leaves out its rule files.
  const Answer root = Get("listed.localhost", "/");
  EXPECT_NE(root.body.find("a.txt"), std::string::npos);
  EXPECT_EQ(root.body.find("_redirects"), std::string::npos);
}

// site_lookups counts only FindSite calls. Hosts with two labels, an underscore, the "ipfs" label,
// or a leading or trailing hyphen must be refused before any lookup.
TEST_F(SiteFaceTest, HostsThatCannotBeSitesAskNothing) {
  const int before = f_->catalog.site_lookups;
  for (const char* host : {"a.b.localhost", "bad_name.localhost", "ipfs.localhost", "-x.localhost",
                           "x-.localhost", "a.b.c.ipfs.localhost"}) {
    SCOPED_TRACE(host);
    EXPECT_EQ(Get(host, "/").status, 404);
  }
  EXPECT_EQ(f_->catalog.site_lookups, before);
  // "nobody" is a well-formed label, so it costs exactly one lookup even though no site has it.
  Get("nobody.localhost", "/");
  EXPECT_EQ(f_->catalog.site_lookups, before + 1);
}

// A block source whose database is away.
class AwaySource : public ipfs::BlockSource {
 public:
  // Every read fails with the same text, while the catalog keeps working.
  base::Result<std::string> Get(const ipfs::Cid&) const override {
    return base::Error("database unavailable: connection refused");
  }
};

// Failing sets catalog.failure and clears it in its destructor. The fixture is shared, so leaving
// the failure set would break every later test.
TEST_F(SiteFaceTest, AStoreThatCannotBeReachedIs503AndOneThatFailsIs500) {
  struct Failing {
    Failing(testing::FakeCatalog& catalog, const char* text) : catalog_(catalog) { catalog_.failure = base::Error(text); }
    ~Failing() { catalog_.failure.reset(); }
    testing::FakeCatalog& catalog_;
  };
  // The five requests cover a site label, a known domain, an unknown domain (FindDomain), an
  // /ipfs/ path on an address host, and a CID subdomain (IsCommitted). All of them reach the
  // failing catalog.
  const std::vector<std::pair<std::string, std::string>> requests = {
      {"hello.localhost", "/"}, {"www.example.org", "/"}, {"unknown.example.org", "/"},
      {"127.0.0.1:5001", "/ipfs/{site}/"}, {"{site}.ipfs.localhost", "/"}};
  {
    // With this text every request gets 503, "Retry-After: 1" and the same body.
    Failing away(f_->catalog, "database unavailable: connection refused");
    for (const auto& [host, target] : requests) {
      SCOPED_TRACE(host + target);
      const Answer answer = Get(host, target);
      EXPECT_EQ(answer.status, 503);
      EXPECT_EQ(answer.Header("Retry-After"), "1");
      EXPECT_EQ(answer.body, "503 database unavailable\n");
    }
  }
  {
    // This error text gives 500 instead.
    Failing broken(f_->catalog, "database: relation \"sites\" does not exist");
    EXPECT_EQ(Get("hello.localhost", "/").status, 500);
    // Whether a host is a site's own is not known: the gateway answers it.
    Gateway gateway(&f_->store, &f_->catalog, "localhost");
    // With lookups failing, the gateway cannot tell whether an unknown host belongs to a site, so
    // Match claims it as a domain route.
    EXPECT_EQ(gateway.Match({"GET", "unknown.example.org", "/", {}})->kind, Route::kDomain);
  }
  // The site is known, its blocks cannot be read.
  AwaySource away;
  // The catalog works here but every block read fails, which also gives 503 with Retry-After.
  Gateway gateway(&away, &f_->catalog, "localhost");
  const Answer answer = testing::Send(gateway, {"GET", "hello.localhost", "/", {}});
  EXPECT_EQ(answer.status, 503);
  EXPECT_EQ(answer.Header("Retry-After"), "1");
  // Without a failure, a host that is no site's domain is not the gateway's.
  EXPECT_FALSE(gateway.Match({"GET", "unknown.example.org", "/", {}}));
}

// This gateway is given "sites.example.org" as its site domain in place of "localhost".
TEST_F(SiteFaceTest, OnlyGatewayRequestsMatch) {
  Gateway gateway(&f_->store, &f_->catalog, "sites.example.org");
  EXPECT_FALSE(gateway.Match({"GET", "127.0.0.1:5001", "/v1/whoami", {}}));
  EXPECT_FALSE(gateway.Match({"GET", "sites.example.org", "/", {}}));
  EXPECT_FALSE(gateway.Match({"GET", "api.example.org", "/site/get", {}}));
  EXPECT_TRUE(gateway.Match({"GET", "127.0.0.1:5001", "/ipfs/x", {}}));
  EXPECT_EQ(gateway.Match({"GET", "hello.sites.example.org", "/v1/whoami", {}})->kind, Route::kSite);
  EXPECT_EQ(gateway.Match({"GET", "x.y.sites.example.org", "/", {}})->kind, Route::kNoSite);
  EXPECT_EQ(gateway.Match({"GET", "www.example.org", "/site/get", {}})->kind, Route::kDomain);
  // The default domain is not this gateway's any more.
  EXPECT_FALSE(gateway.Match({"GET", "hello.localhost", "/", {}}));
  // The site is served whole through the new domain.
  const Answer answer = testing::Send(gateway, {"GET", "hello.sites.example.org", "/style.css", {}});
  EXPECT_EQ(answer.body, "h1{color:red}");
}

}  // namespace
}  // namespace velmora::gateway
