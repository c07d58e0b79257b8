// The gateway as a table of requests against imported sites: status,
// headers and bodies for each face (site, path, subdomain).
#include "gateway/gateway.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "car/car_reader.h"
#include "gateway/gateway_fixture_test.h"
#include "ipfs/unixfs_dir.h"

namespace velmora::gateway {
namespace {

using testing::AddRoot;
using testing::Answer;
using testing::FakeCatalog;
using testing::Send;

constexpr std::uint64_t kMiB = 1048576;

std::string Pattern(std::uint64_t offset, std::uint64_t length) {
  std::string out;
  for (std::uint64_t i = offset; i < offset + length; ++i) out.push_back(static_cast<char>(i % 251));
  return out;
}

const char kRedirects[] =
    "# moved pages\n"
    "/old        /about/        301\n"
    "/blog/*     /posts/:splat  302\n"
    "\n"
    "/u/:name    /people/:name  307\r\n"
    "/app/*      /index.html    200\n"
    "/gone       /404.html      410\n"
    "/away       https://example.com/x\n";

class GatewayTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    f_ = new Fixture;
    ipfs::testing::TempTree& t = f_->tree;
    t.File("site/index.html", "<!doctype html><title>home</title>");
    t.File("site/style.css", "h1{color:red}");
    t.File("site/about/index.html", "<p>about</p>");
    t.File("site/docs/a&b<c>.txt", "odd name");
    t.File("site/docs/notes", "plain words\n");
    t.File("site/docs/page", "<html><p>sniffed</p></html>");
    t.File("site/docs/blob", std::string("\x01\x02\x03", 3));
    t.File("site/404.html", "<p>custom 404</p>");
    t.File("site/_redirects", kRedirects);
    t.File("site/big.bin", Pattern(0, 2 * kMiB + 100));
    t.File("spa/index.html", "<div id=app></div>");
    t.File("spa/app.js", "route()");
    t.File("broken/index.html", "x");
    t.File("broken/_redirects", "/a /b\n/c /d 299\n");
    t.File("bare/index.html", "bare");
    t.Dir("empty");
    FakeCatalog& c = f_->catalog;
    f_->site = AddRoot(t, "site", &f_->store, &c);
    c.sites["hello"] = SiteRoot{f_->site, false};
    c.sites["spa"] = SiteRoot{AddRoot(t, "spa", &f_->store, &c), true};
    c.sites["broken"] = SiteRoot{AddRoot(t, "broken", &f_->store, &c), false};
    c.sites["bare"] = SiteRoot{AddRoot(t, "bare", &f_->store, &c), false};
    // Stored but never committed as a pin: not served by CID.
    f_->unpinned = AddRoot(t, "empty", &f_->store, &c);
    c.pinned.erase(f_->unpinned);
  }
  static void TearDownTestSuite() { delete f_; }

  static std::string CidOf(const std::vector<std::string>& path) {
    return ipfs::ResolvePath(f_->store, f_->site, path)->cid.String();
  }

  // `text` with {site}, {index}, {big} and {unpinned} replaced by CIDs.
  static std::string Fill(std::string text) {
    const std::pair<std::string, std::string> names[] = {
        {"{site}", f_->site.String()},
        {"{index}", CidOf({"index.html"})},
        {"{big}", CidOf({"big.bin"})},
        {"{style}", CidOf({"style.css"})},
        {"{unpinned}", f_->unpinned.String()},
    };
    for (const auto& [name, value] : names) {
      for (std::size_t at; (at = text.find(name)) != std::string::npos;) text.replace(at, name.size(), value);
    }
    return text;
  }

  struct Fixture {
    ipfs::testing::TempTree tree;
    ipfs::BlockStore store;
    FakeCatalog catalog;
    ipfs::Cid site;
    ipfs::Cid unpinned;
  };
  static Fixture* f_;
};
GatewayTest::Fixture* GatewayTest::f_ = nullptr;

struct Case {
  const char* name;
  const char* host;
  const char* target;
  Headers headers;
  int status;
  Headers expect_headers;  // each must be present with this value ("" : absent)
  const char* body;        // nullptr: not checked
  const char* method = "GET";
};

const char* const kHtml = "text/html; charset=utf-8";
const char* const kText = "text/plain; charset=utf-8";
const char* const kImmutable = "public, max-age=29030400, immutable";

const Case kCases[] = {
    // Sites: their own root, no immutable caching.
    {"site root serves index.html", "hello.localhost:8080", "/", {}, 200,
     {{"Content-Type", kHtml}, {"ETag", "\"{index}\""}, {"Cache-Control", ""}, {"Accept-Ranges", "bytes"},
      {"Vary", ""}},
     "<!doctype html><title>home</title>"},
    {"site host letter case and port", "HELLO.LocalHost", "/style.css", {}, 200,
     {{"Content-Type", "text/css; charset=utf-8"}, {"ETag", "\"{style}\""}}, "h1{color:red}"},
    {"directory without slash", "hello.localhost", "/about?x=1", {}, 301, {{"Location", "/about/?x=1"}}, ""},
    {"directory index", "hello.localhost", "/about/", {}, 200, {{"Content-Type", kHtml}}, "<p>about</p>"},
    {"escaped path decoded once", "hello.localhost", "/docs/a%26b%3Cc%3E.txt", {}, 200, {{"Content-Type", kText}},
     "odd name"},
    {"double escape is a name", "hello.localhost", "/docs/a%2526b.txt", {}, 404, {}, "<p>custom 404</p>"},
    {"bad escape", "hello.localhost", "/docs/%zz", {}, 400, {{"Content-Type", kText}}, "bad escape in path\n"},
    {"listing escapes names", "hello.localhost", "/docs/", {}, 200, {{"Content-Type", kHtml}}, nullptr},
    {"sniffed text", "hello.localhost", "/docs/notes", {}, 200, {{"Content-Type", kText}}, "plain words\n"},
    {"sniffed html", "hello.localhost", "/docs/page", {}, 200, {{"Content-Type", kHtml}}, nullptr},
    {"sniffed binary", "hello.localhost", "/docs/blob", {}, 200, {{"Content-Type", "application/octet-stream"}},
     nullptr},
    {"file below a file", "hello.localhost", "/style.css/x", {}, 404, {}, "<p>custom 404</p>"},
    {"parent segments are names", "hello.localhost", "/docs/../index.html", {}, 404, {}, "<p>custom 404</p>"},
    {"If-None-Match", "hello.localhost", "/", {{"If-None-Match", "W/\"x\", \"{index}\""}}, 304,
     {{"ETag", "\"{index}\""}}, nullptr},
    {"If-None-Match another tag", "hello.localhost", "/", {{"If-None-Match", "\"other\""}}, 200, {}, nullptr},
    {"HEAD", "hello.localhost", "/style.css", {}, 200, {{"Content-Type", "text/css; charset=utf-8"}}, nullptr,
     "HEAD"},
    {"POST", "hello.localhost", "/", {}, 405, {{"Allow", "GET, HEAD"}}, "405 method not allowed\n", "POST"},
    {"no such site", "nobody.localhost", "/", {}, 404, {}, "404 page not found\n"},
    // Ranges.
    {"range across a leaf border", "hello.localhost", "/big.bin", {{"Range", "bytes=1048570-1048585"}}, 206,
     {{"Content-Range", "bytes 1048570-1048585/2097252"}}, nullptr},
    {"suffix range", "hello.localhost", "/big.bin", {{"Range", "bytes=-10"}}, 206,
     {{"Content-Range", "bytes 2097242-2097251/2097252"}}, nullptr},
    {"open range past the end is cut", "hello.localhost", "/big.bin", {{"Range", "bytes=2097250-99999999"}}, 206,
     {{"Content-Range", "bytes 2097250-2097251/2097252"}}, nullptr},
    {"unsatisfiable range", "hello.localhost", "/big.bin", {{"Range", "bytes=2097252-"}}, 416,
     {{"Content-Range", "bytes */2097252"}}, nullptr},
    {"several ranges give the whole", "hello.localhost", "/style.css", {{"Range", "bytes=0-1,4-5"}}, 200, {},
     "h1{color:red}"},
    // _redirects, spa, 404.html.
    {"redirect", "hello.localhost", "/old", {}, 301, {{"Location", "/about/"}}, ""},
    {"splat", "hello.localhost", "/blog/2024/a%20b", {}, 302, {{"Location", "/posts/2024/a%20b"}}, ""},
    {"placeholder", "hello.localhost", "/u/ann/", {}, 307, {{"Location", "/people/ann"}}, ""},
    {"rewrite", "hello.localhost", "/app/deep/link", {}, 200, {{"Content-Type", kHtml}},
     "<!doctype html><title>home</title>"},
    {"gone with content", "hello.localhost", "/gone", {}, 410, {{"Content-Type", kHtml}}, "<p>custom 404</p>"},
    {"redirect to a URL", "hello.localhost", "/away", {}, 301, {{"Location", "https://example.com/x"}}, ""},
    {"custom 404", "hello.localhost", "/missing.html", {}, 404, {{"Content-Type", kHtml}}, "<p>custom 404</p>"},
    {"existing path wins over rules", "hello.localhost", "/about/", {}, 200, {}, "<p>about</p>"},
    {"malformed _redirects names its line", "broken.localhost", "/nothing", {}, 500, {{"Content-Type", kText}},
     "_redirects: line 2: unsupported status\n"},
    {"malformed _redirects only when used", "broken.localhost", "/", {}, 200, {}, "x"},
    {"spa deep link", "spa.localhost", "/about/team", {}, 200, {{"Content-Type", kHtml}}, "<div id=app></div>"},
    {"spa real file", "spa.localhost", "/app.js", {}, 200, {{"Content-Type", "text/javascript; charset=utf-8"}},
     "route()"},
    {"plain 404", "bare.localhost", "/nothing", {}, 404, {{"Content-Type", kText}}, "404 page not found\n"},
    // Path gateway.
    {"path gateway root without slash", "127.0.0.1:5001", "/ipfs/{site}", {}, 301,
     {{"Location", "/ipfs/{site}/"}, {"Cache-Control", ""}}, ""},
    {"path gateway file", "127.0.0.1:5001", "/ipfs/{site}/style.css", {}, 200,
     {{"Cache-Control", kImmutable}, {"ETag", "\"{style}\""}, {"Vary", "Accept"}}, "h1{color:red}"},
    {"path gateway listing links stay below the root", "127.0.0.1", "/ipfs/{site}/docs/", {}, 200, {}, nullptr},
    {"path gateway has no site rules", "127.0.0.1", "/ipfs/{site}/old", {}, 404, {}, "404 page not found\n"},
    {"path gateway unpinned root", "127.0.0.1", "/ipfs/{unpinned}/", {}, 404, {}, "404 page not found\n"},
    {"path gateway bad cid", "127.0.0.1", "/ipfs/notacid/", {}, 400, {}, "invalid cid\n"},
    {"path gateway without cid", "127.0.0.1", "/ipfs/", {}, 404, {}, "404 page not found\n"},
    {"raw block", "127.0.0.1", "/ipfs/{site}/style.css?format=raw", {}, 200,
     {{"Content-Type", "application/vnd.ipld.raw"}, {"ETag", "\"{style}.raw\""}, {"Cache-Control", kImmutable}},
     "h1{color:red}"},
    {"raw block by Accept", "127.0.0.1", "/ipfs/{site}/style.css", {{"Accept", "application/vnd.ipld.raw"}}, 200,
     {{"Content-Type", "application/vnd.ipld.raw"}}, "h1{color:red}"},
    {"unknown format", "127.0.0.1", "/ipfs/{site}/?format=tar", {}, 400, {}, "unsupported format\n"},
    {"car of a missing path", "127.0.0.1", "/ipfs/{site}/nope?format=car", {}, 404, {}, nullptr},
    // Subdomain gateway.
    {"subdomain root", "{site}.ipfs.localhost:8080", "/", {}, 200, {{"Cache-Control", kImmutable}},
     "<!doctype html><title>home</title>"},
    {"subdomain file", "{site}.ipfs.localhost", "/about/", {}, 200, {}, "<p>about</p>"},
    {"subdomain needs base32", "QmYwAPJzv5CZsnA625s3Xf2nemtYgPpHdWEz79ojWnPbdG.ipfs.localhost", "/", {}, 400, {},
     nullptr},
    {"subdomain unpinned", "{unpinned}.ipfs.localhost", "/", {}, 404, {}, nullptr},
    {"format on a site is ignored", "hello.localhost", "/style.css?format=raw", {}, 200,
     {{"Content-Type", "text/css; charset=utf-8"}}, "h1{color:red}"},
};

TEST_F(GatewayTest, RequestTable) {
  Gateway gateway(&f_->store, &f_->catalog, "localhost");
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Request request{c.method, Fill(c.host), Fill(c.target), {}};
    for (const auto& [name, value] : c.headers) request.headers.emplace_back(name, Fill(value));
    const Answer answer = Send(gateway, request);
    EXPECT_EQ(answer.status, c.status);
    EXPECT_EQ(answer.error, "");
    EXPECT_EQ(answer.Header("X-Content-Type-Options"), "nosniff");
    for (const auto& [name, value] : c.expect_headers) EXPECT_EQ(answer.Header(name), Fill(value)) << name;
    if (c.body != nullptr) {
      EXPECT_EQ(answer.body, Fill(c.body));
    }
    if (std::string(c.method) == "HEAD" || c.status == 304) {
      EXPECT_FALSE(answer.has_body);
    } else if (answer.content_length) {
      EXPECT_EQ(*answer.content_length, answer.body.size());
    }
  }
}

TEST_F(GatewayTest, RangesReadTheRightBytes) {
  Gateway gateway(&f_->store, &f_->catalog, "localhost");
  struct Range {
    const char* header;
    std::uint64_t first, length;
  };
  for (const Range& r : {Range{"bytes=1048570-1048585", 1048570, 16}, Range{"bytes=-10", 2097242, 10},
                         Range{"bytes=0-0", 0, 1}, Range{"", 0, 2 * kMiB + 100}}) {
    SCOPED_TRACE(r.header);
    const Answer answer = Send(gateway, {"GET", "hello.localhost", "/big.bin", {{"Range", r.header}}});
    EXPECT_EQ(answer.body, Pattern(r.first, r.length));
    EXPECT_EQ(answer.content_length, r.length);
    EXPECT_EQ(answer.Header("Content-Type"), "application/octet-stream");
  }
  const Answer head = Send(gateway, {"HEAD", "hello.localhost", "/big.bin", {}});
  EXPECT_EQ(head.content_length, 2 * kMiB + 100);
}

TEST_F(GatewayTest, ListingEscapesAndLinks) {
  Gateway gateway(&f_->store, &f_->catalog, "localhost");
  const Answer site = Send(gateway, {"GET", "hello.localhost", "/docs/", {}});
  EXPECT_NE(site.body.find("<a href=\"./a%26b%3Cc%3E.txt\">a&amp;b&lt;c&gt;.txt</a>"), std::string::npos)
      << site.body;
  EXPECT_EQ(site.body.find("<c>"), std::string::npos);
  EXPECT_NE(site.body.find("<title>Index of /docs/</title>"), std::string::npos);
  EXPECT_NE(site.body.find("<a href=\"../\">..</a>"), std::string::npos);
  const Answer path = Send(gateway, {"GET", "127.0.0.1", Fill("/ipfs/{site}/docs/"), {}});
  EXPECT_NE(path.body.find(Fill("<title>Index of /ipfs/{site}/docs/</title>")), std::string::npos);
}

TEST_F(GatewayTest, CarHoldsTheDagBelowThePath) {
  Gateway gateway(&f_->store, &f_->catalog, "localhost");
  const Answer car = Send(gateway, {"GET", "127.0.0.1", Fill("/ipfs/{site}/big.bin?format=car"), {}});
  ASSERT_EQ(car.status, 200);
  EXPECT_EQ(car.Header("Content-Type"), "application/vnd.ipld.car; version=1");
  EXPECT_FALSE(car.content_length.has_value());
  // A verifying reader takes it: the file node, then its three leaves.
  auto read = car::ReadCar(car.body);
  ASSERT_TRUE(read.ok()) << read.error().message();
  const ipfs::Cid big = *ipfs::Cid::FromString(Fill("{big}"));
  EXPECT_EQ(read->root, big);
  std::vector<ipfs::Cid> order{big};
  const auto node = ipfs::LoadNode(f_->store, big);
  ASSERT_TRUE(node.ok());
  for (const ipfs::Link& link : node->links) order.push_back(link.cid);
  std::vector<ipfs::Cid> blocks;
  for (const car::Block& block : read->blocks) blocks.push_back(block.cid);
  EXPECT_EQ(blocks, order);
  EXPECT_EQ(order.size(), 4u);
  const Answer by_accept =
      Send(gateway, {"GET", "127.0.0.1", Fill("/ipfs/{site}/big.bin"), {{"Accept", "application/vnd.ipld.car"}}});
  EXPECT_EQ(by_accept.body, car.body);
}

TEST_F(GatewayTest, OnlyGatewayRequestsMatch) {
  Gateway gateway(&f_->store, &f_->catalog, "sites.example.org");
  EXPECT_FALSE(gateway.Match({"GET", "127.0.0.1:5001", "/v1/whoami", {}}));
  EXPECT_FALSE(gateway.Match({"GET", "sites.example.org", "/", {}}));
  EXPECT_TRUE(gateway.Match({"GET", "127.0.0.1:5001", "/ipfs/x", {}}));
  EXPECT_EQ(gateway.Match({"GET", "hello.sites.example.org", "/v1/whoami", {}})->kind, Route::kSite);
  // The default domain is not this gateway's any more.
  EXPECT_FALSE(gateway.Match({"GET", "hello.localhost", "/", {}}));
  const Answer answer = Send(gateway, {"GET", "hello.sites.example.org", "/style.css", {}});
  EXPECT_EQ(answer.body, "h1{color:red}");
}

}  // namespace
}  // namespace velmora::gateway
