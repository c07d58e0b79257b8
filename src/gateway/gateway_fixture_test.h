// The gateway tests' fixture: small sites imported into a BlockStore, a
// catalog of them, a way to send a request and read the whole answer, and
// tables of requests with the exact answers they must get.
#ifndef VELMORA_GATEWAY_GATEWAY_FIXTURE_TEST_H_
#define VELMORA_GATEWAY_GATEWAY_FIXTURE_TEST_H_

#include <zlib.h>

#include <chrono>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "codec/base58.h"
#include "gateway/gateway.h"
#include "ipfs/import_test_util.h"
#include "ipfs/unixfs_dir.h"
#include "ipfs/unixfs_node.h"

namespace velmora::gateway::testing {

// The catalog in memory: sites by name and by domain, and the committed
// blocks. Counts the site lookups, to show which requests never ask. With a
// `failure`, every lookup fails with it, as when the store is away.
class FakeCatalog : public Catalog {
 public:
  base::Result<std::optional<SiteRoot>> FindSite(const std::string& name) const override {
    ++site_lookups;
    if (failure) return *failure;
    return Find(sites, name);
  }
  base::Result<std::optional<SiteRoot>> FindDomain(const std::string& host) const override {
    if (failure) return *failure;
    return Find(domains, host);
  }
  base::Result<bool> IsCommitted(const ipfs::Cid& cid) const override {
    if (failure) return *failure;
    return committed.count(cid) != 0;
  }

  // Marks every block of the DAG under `root` in `store` committed.
  void Commit(const ipfs::BlockStore& store, const ipfs::Cid& root) {
    committed.insert(root);
    auto node = ipfs::LoadNode(store, root);
    if (!node.ok()) return;
    for (const ipfs::Link& link : node->links) Commit(store, link.cid);
  }

  std::map<std::string, SiteRoot> sites;
  std::map<std::string, SiteRoot> domains;
  std::set<ipfs::Cid> committed;
  std::optional<base::Error> failure;
  mutable int site_lookups = 0;

 private:
  static std::optional<SiteRoot> Find(const std::map<std::string, SiteRoot>& map, const std::string& key) {
    auto it = map.find(key);
    if (it == map.end()) return std::nullopt;
    return it->second;
  }
};

struct Answer {
  int status = 0;
  Headers headers;
  std::optional<std::uint64_t> content_length;
  bool has_body = false;
  std::string body;
  std::string error;  // of the body's read

  std::string Header(std::string_view name) const {
    Response r;
    r.headers = headers;
    return r.Header(name);
  }
};

inline Answer Drain(Response response) {
  Answer answer{response.status, response.headers, response.content_length, response.body != nullptr, "", ""};
  while (response.body) {
    auto piece = response.body->Next();
    if (!piece.ok()) {
      answer.error = piece.error().message();
      break;
    }
    if (piece->empty()) break;
    answer.body += *piece;
  }
  return answer;
}

// Imports the directory `rel` of `tree` as a committed DAG.
inline ipfs::Cid AddRoot(const ipfs::testing::TempTree& tree, const std::string& rel, ipfs::BlockStore* store,
                         FakeCatalog* catalog) {
  auto root = ipfs::testing::ImportRoot(tree.Path(rel), store);
  EXPECT_TRUE(root.ok());
  if (!root.ok()) return {};
  catalog->Commit(*store, *root);
  return *root;
}

inline Answer Send(const Gateway& gateway, Request request) {
  auto route = gateway.Match(request);
  if (!route) return Answer{-1, {}, std::nullopt, false, "", "not the gateway's"};
  return Drain(gateway.Serve(*route, request));
}

// The text a gzip member holds; "<not gzip>" when it holds none.
inline std::string Gunzip(const std::string& data) {
  z_stream z{};
  if (inflateInit2(&z, 15 + 16) != Z_OK) return "<not gzip>";
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  std::string out;
  char buffer[65536];
  int rc = Z_OK;
  while (rc == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(buffer);
    z.avail_out = sizeof buffer;
    rc = inflate(&z, Z_NO_FLUSH);
    out.append(buffer, sizeof buffer - z.avail_out);
  }
  const bool whole = rc == Z_STREAM_END && z.avail_in == 0;
  inflateEnd(&z);
  return whole ? out : "<not gzip>";
}

// Bytes 0, 1, ... 250, 0, 1, ... from `offset` on.
inline std::string Pattern(std::uint64_t offset, std::uint64_t length) {
  std::string out;
  for (std::uint64_t i = offset; i < offset + length; ++i) out.push_back(static_cast<char>(i % 251));
  return out;
}

// `cid` in multibase base36 ("k" and the big number in digits and lower-case
// letters), as IPNS names and some CID tools write it.
inline std::string Base36(const ipfs::Cid& cid) {
  std::vector<int> digits;  // least significant first
  for (unsigned char byte : cid.bytes()) {
    int carry = byte;
    for (int& d : digits) {
      carry += d * 256;
      d = carry % 36;
      carry /= 36;
    }
    for (; carry > 0; carry /= 36) digits.push_back(carry % 36);
  }
  std::string out = "k";
  for (auto it = digits.rbegin(); it != digits.rend(); ++it) out.push_back("0123456789abcdefghijklmnopqrstuvwxyz"[*it]);
  return out;
}

// The text of `count` lines of CSS, about 40 bytes each.
inline std::string Stylesheet(int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += ".rule-" + std::to_string(i) + " { color: #" + std::to_string(100 + i % 900) + "; }\n";
  return out;
}

inline constexpr std::uint64_t kMiB = 1048576;
// When the sites' roots last changed: Tue, 02 Jan 2024 03:04:05 GMT.
inline constexpr std::time_t kChanged = 1704164645;

inline const char kRedirects[] =
    "# moved pages\n"
    "/old        /about/        301\n"
    "/blog/*     /posts/:splat  302\n"
    "\n"
    "/u/:name    /people/:name  307\r\n"
    "/app/*      /index.html    200\n"
    "/gone       /gone.html     410\n"
    "/gone-away  /nothing.html  410\n"
    "/legal      /nothing.html  451\n"
    "/lost       /nothing.html  200\n"
    "/hidden     /_headers      200\n"
    "/away       https://example.com/x\n"
    "/search     /find?static=1&q=default 302\n";

inline const char kHeaders[] =
    "# every page\n"
    "/*\n"
    "  X-Frame-Options: DENY\n"
    "  Content-Security-Policy: default-src 'self'\n"
    "  Set-Cookie: session=stolen\n"
    "  Content-Type: text/html\n"
    "/*.css\n"
    "  cache-control: public, max-age=31536000, immutable\n"
    "/docs/*\n"
    "  Referrer-Policy: no-referrer\n"
    "  Content-Security-Policy: img-src *\n"
    "nope/*\n"
    "  Link: </never>\n";

// One request and the answer it must get.
struct Case {
  const char* name;
  const char* host;
  const char* target;
  Headers headers;
  int status;
  Headers expect_headers;  // each must be present with this value ("" : absent)
  const char* body;        // the exact body; nullptr: not checked
  const char* method = "GET";
};

// One shared set of sites for a test suite: built once, read by every test.
class SitesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    f_ = new Fixture;
    ipfs::testing::TempTree& t = f_->tree;
    t.File("site/index.html", "<!doctype html><title>home</title>");
    t.File("site/style.css", "h1{color:red}");
    t.File("site/big.css", Stylesheet(100));
    t.File("site/huge.txt", Stylesheet(12000));
    t.File("site/about/index.html", "<p>about</p>");
    t.File("site/docs/a&b<c>.txt", "odd name");
    t.File("site/docs/notes", "plain words\n");
    t.File("site/docs/page", "<html><p>sniffed</p></html>");
    t.File("site/docs/blob", std::string("\x01\x02\x03", 3));
    t.File("site/404.html", "<p>custom 404</p>");
    t.File("site/gone.html", "<p>gone for good</p>");
    t.File("site/_redirects", kRedirects);
    t.File("site/_headers", kHeaders);
    t.File("site/big.bin", Pattern(0, 2 * kMiB + 100));
    t.File("spa/index.html", "<div id=app></div>");
    t.File("spa/app.js", "route()");
    t.File("broken/index.html", "x");
    t.File("broken/_redirects", "/a /b\n/c /d 299\n");
    t.File("bare/index.html", "bare");
    t.File("bare/_redirects", "/gone /nothing 410\n/legal /nothing 451\n/lost /nothing 200\n");
    t.File("listed/a.txt", "a");
    t.File("listed/_redirects", "/x /a.txt 302\n");
    t.Dir("empty");
    FakeCatalog& c = f_->catalog;
    const auto changed = std::chrono::system_clock::from_time_t(kChanged);
    f_->site = AddRoot(t, "site", &f_->store, &c);
    c.sites["hello"] = SiteRoot{f_->site, false, changed};
    c.domains["www.example.org"] = c.sites["hello"];
    c.sites["spa"] = SiteRoot{AddRoot(t, "spa", &f_->store, &c), true, std::nullopt};
    c.sites["broken"] = SiteRoot{AddRoot(t, "broken", &f_->store, &c), false, std::nullopt};
    c.sites["bare"] = SiteRoot{AddRoot(t, "bare", &f_->store, &c), false, changed};
    f_->listed = AddRoot(t, "listed", &f_->store, &c);
    c.sites["listed"] = SiteRoot{f_->listed, false, std::nullopt};
    // Stored but never committed: not served by CID.
    auto unpinned = ipfs::testing::ImportRoot(t.Path("empty"), &f_->store);
    ASSERT_TRUE(unpinned.ok());
    f_->unpinned = *unpinned;
  }
  static void TearDownTestSuite() { delete f_; }

  static std::string CidOf(const std::vector<std::string>& path) {
    return ipfs::ResolvePath(f_->store, f_->site, path)->cid.String();
  }

  // `text` with {site}, {index}, ... replaced by CIDs.
  static std::string Fill(std::string text) {
    const std::pair<std::string, std::string> names[] = {
        {"{site}", f_->site.String()},
        {"{index}", CidOf({"index.html"})},
        {"{big}", CidOf({"big.bin"})},
        {"{style}", CidOf({"style.css"})},
        {"{bigcss}", CidOf({"big.css"})},
        {"{huge}", CidOf({"huge.txt"})},
        {"{about}", CidOf({"about"})},
        {"{aboutindex}", CidOf({"about", "index.html"})},
        {"{docs}", CidOf({"docs"})},
        {"{notes}", CidOf({"docs", "notes"})},
        {"{listed}", f_->listed.String()},
        {"{broken}", f_->catalog.sites["broken"].root.String()},
        {"{site0}", codec::Base58Encode(f_->site.bytes().substr(2))},
        {"{site36}", Base36(f_->site)},
        {"{unpinned}", f_->unpinned.String()},
    };
    for (const auto& [name, value] : names) {
      for (std::size_t at; (at = text.find(name)) != std::string::npos;) text.replace(at, name.size(), value);
    }
    return text;
  }

  static Answer Get(const std::string& host, const std::string& target, Headers headers = {},
                    const std::string& method = "GET") {
    Gateway gateway(&f_->store, &f_->catalog, "localhost");
    return Send(gateway, Request{method, Fill(host), Fill(target), std::move(headers)});
  }

  // Sends every case to a gateway over the suite's sites and checks what
  // it answers: the status, the listed headers, the body, and what every
  // answer owes (nosniff; no body and no length on HEAD, 204 and 304; a
  // length that is the body's).
  static void RunCases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      Headers headers;
      for (const auto& [name, value] : c.headers) headers.emplace_back(name, Fill(value));
      const Answer answer = Get(c.host, c.target, headers, c.method);
      EXPECT_EQ(answer.status, c.status);
      EXPECT_EQ(answer.error, "");
      EXPECT_EQ(answer.Header("X-Content-Type-Options"), "nosniff");
      for (const auto& [name, value] : c.expect_headers) EXPECT_EQ(answer.Header(name), Fill(value)) << name;
      if (c.body != nullptr) {
        EXPECT_EQ(answer.body, Fill(c.body));
      }
      const bool empty = c.status == 204 || c.status == 304;
      if (std::string(c.method) == "HEAD" || empty) {
        EXPECT_FALSE(answer.has_body);
      }
      if (empty) {
        EXPECT_FALSE(answer.content_length.has_value());
      } else if (answer.has_body && answer.content_length) {
        EXPECT_EQ(*answer.content_length, answer.body.size());
      }
    }
  }

  struct Fixture {
    ipfs::testing::TempTree tree;
    ipfs::BlockStore store;
    FakeCatalog catalog;
    ipfs::Cid site;
    ipfs::Cid listed;
    ipfs::Cid unpinned;
  };
  static inline Fixture* f_ = nullptr;
};

}  // namespace velmora::gateway::testing

#endif  // VELMORA_GATEWAY_GATEWAY_FIXTURE_TEST_H_
