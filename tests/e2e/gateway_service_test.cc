// The gateway of velmora-service as a browser meets it: the example site
// and the single-page example deployed with the real velmora binary, then
// fetched over HTTP from the same address the API answers on, by site
// host, CID subdomain and /ipfs/ path, on each store. And a 1 GiB file
// served whole while the service's resident memory stays small.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "car/car_reader.h"
#include "tests/e2e/gateway_fixture.h"
#include "tests/support/proc_status_posix.h"

namespace velmora::testing {
namespace {

namespace fs = std::filesystem;

// What the store takes part in: the site's root, the blocks read, a change
// of root seen at once.
class Gateway : public OnBothStores<GatewayTest> {};
VELMORA_SERVICE_ON_BOTH_STORES(Gateway);
// What is the same on either store.
using GatewayOnSqlite = GatewayTest;

TEST_P(Gateway, DeployedSitesAnswerOnTheirHostsBesideTheApi) {
  const std::string site_root = Deploy("demo", Example("site"), false);
  Deploy("app", Example("spa"), true);
  ASSERT_FALSE(site_root.empty());
  const std::string demo = Host("demo.localhost");
  const std::string app = Host("app.localhost");
  const std::string bare = Host("127.0.0.1");
  const std::string subdomain = Host(site_root + ".ipfs.localhost");
  const std::string immutable = "public, max-age=29030400, immutable";
  const std::string revalidate = "public, max-age=0, must-revalidate";
  const std::string html = "text/html; charset=utf-8";

  struct Case {
    std::string method, host, target;
    httplib::Headers headers;
    int status;
    std::string type;      // Content-Type, "" when none is expected
    std::string body;      // the exact body
    std::string location;  // Location, "" when none is expected
    std::string cache;     // Cache-Control, "" when none is expected
  };
  const std::vector<Case> cases = {
      {"GET", demo, "/", {}, 200, html, File("site", "index.html"), "", revalidate},
      {"GET", Host("DEMO.Localhost"), "/", {}, 200, html, File("site", "index.html"), "", revalidate},
      {"GET", demo, "/assets/style.css", {}, 200, "text/css; charset=utf-8", File("site", "assets/style.css"), "",
       revalidate},
      {"GET", demo, "/assets/app.js", {}, 200, "text/javascript; charset=utf-8", File("site", "assets/app.js"), "",
       revalidate},
      {"GET", demo, "/assets/logo.png", {}, 200, "image/png", File("site", "assets/logo.png"), "", revalidate},
      {"GET", demo, "/about", {}, 301, "", "", "/about/", revalidate},
      {"GET", demo, "/about/", {}, 200, html, File("site", "about/index.html"), "", revalidate},
      {"GET", demo, "/docs/guide.html", {}, 200, html, File("site", "docs/guide.html"), "", revalidate},
      {"GET", demo, "/d%6Fcs/guide.html", {}, 200, html, File("site", "docs/guide.html"), "", revalidate},
      {"GET", demo, "/old-about", {}, 301, "", "", "/about/", revalidate},
      {"GET", demo, "/guide", {}, 200, html, File("site", "docs/guide.html"), "", revalidate},
      {"GET", demo, "/no/such/page", {}, 404, html, File("site", "404.html"), "", revalidate},
      {"HEAD", demo, "/", {}, 200, html, "", "", revalidate},
      {"GET", demo, "/robots.txt", {{"Range", "bytes=0-9"}}, 206, "text/plain; charset=utf-8",
       File("site", "robots.txt").substr(0, 10), "", revalidate},
      {"GET", demo, "/robots.txt", {{"Range", "bytes=100000-"}}, 416, "text/plain; charset=utf-8",
       "416 range not satisfiable\n", "", revalidate},
      {"POST", demo, "/", {}, 405, "", "405 method not allowed\n", "", revalidate},
      {"GET", app, "/about/team", {}, 200, html, File("spa", "index.html"), "", revalidate},
      {"GET", app, "/assets/router.js", {}, 200, "text/javascript; charset=utf-8", File("spa", "assets/router.js"),
       "", revalidate},
      {"GET", bare, "/ipfs/" + site_root + "/", {}, 200, html, File("site", "index.html"), "", immutable},
      {"GET", bare, "/ipfs/" + site_root, {}, 301, "", "", "/ipfs/" + site_root + "/", ""},
      {"GET", bare, "/ipfs/" + site_root + "/old-about", {}, 404, "", "", "", ""},
      {"GET", subdomain, "/docs/guide.html", {}, 200, html, File("site", "docs/guide.html"), "", immutable},
      {"GET", Host("nosuch.localhost"), "/", {}, 404, "", "", "", revalidate},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method + " " + c.host + c.target);
    httplib::Result res = Fetch(c.method, c.host, c.target, c.headers);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status);
    if (!c.type.empty()) {
      EXPECT_EQ(res->get_header_value("Content-Type"), c.type);
    }
    if (c.status != 404 || c.type == html) {  // the plain 404 page's text is the gateway's own
      EXPECT_EQ(res->body, c.body);
    }
    EXPECT_EQ(res->get_header_value("Location"), c.location);
    EXPECT_EQ(res->get_header_value("Cache-Control"), c.cache);
    EXPECT_EQ(res->get_header_value("X-Content-Type-Options"), "nosniff");
    if (c.method == "HEAD") {
      EXPECT_EQ(res->get_header_value("Content-Length"), std::to_string(File("site", "index.html").size()));
    }
  }
  // The API stays on the bare address.
  httplib::Result api = Fetch("GET", bare, "/site/get");
  ASSERT_TRUE(api);
  EXPECT_EQ(api->status, 401);
  EXPECT_EQ(api->body, R"({"error":"unauthorized"})");
}

TEST_F(GatewayOnSqlite, AnEtagSentBackGivesNotModified) {
  Deploy("demo", Example("site"), false);
  httplib::Result first = Fetch("GET", Host("demo.localhost"), "/assets/style.css");
  ASSERT_TRUE(first);
  const std::string etag = first->get_header_value("ETag");
  ASSERT_FALSE(etag.empty());
  httplib::Result again = Fetch("GET", Host("demo.localhost"), "/assets/style.css", {{"If-None-Match", etag}});
  ASSERT_TRUE(again);
  EXPECT_EQ(again->status, 304);
  EXPECT_EQ(again->body, "");
}

// The service keeps a site's root in memory between requests: a site is
// served once it has a root, and a new deploy is served from its next request.
TEST_P(Gateway, ASiteIsServedAtEachNewRootAtOnce) {
  const std::string id = Admin({"site", "add", "ann@example.com", "blog"});
  httplib::Result before = Fetch("GET", Host("blog.localhost"), "/");
  ASSERT_TRUE(before);
  EXPECT_EQ(before->status, 404);

  const fs::path project = work_.path() / "blog";
  std::vector<std::string> roots;
  for (const std::string text : {"first\n", "second\n", "first\n"}) {
    SCOPED_TRACE(text);
    Project(project, id, "blog", text);
    RunResult deploy = Velmora({"deploy"}, "", project);
    ASSERT_EQ(deploy.status, 0) << deploy.out << deploy.err;
    roots.push_back(Stored().SiteRoot(id));
    for (const char* target : {"/", "/index.html"}) {
      httplib::Result page = Fetch("GET", Host("blog.localhost"), target);
      ASSERT_TRUE(page);
      EXPECT_EQ(page->status, 200);
      EXPECT_EQ(page->body, text);
    }
  }
  EXPECT_NE(roots[0], roots[1]);
  EXPECT_EQ(roots[0], roots[2]);
  // Every root deployed stays reachable by its CID.
  for (const std::string& root : roots) {
    httplib::Result by_cid = Fetch("GET", Host("127.0.0.1"), "/ipfs/" + root + "/");
    ASSERT_TRUE(by_cid);
    EXPECT_EQ(by_cid->status, 200);
  }
}

TEST_P(Gateway, ACarOfARootIsStreamedAndVerifies) {
  const std::string root = Deploy("demo", Example("site"), false);
  httplib::Result res = Fetch("GET", Host("127.0.0.1"), "/ipfs/" + root + "/?format=car");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->get_header_value("Content-Type"), "application/vnd.ipld.car; version=1; order=dfs; dups=n");
  EXPECT_EQ(res->get_header_value("Transfer-Encoding"), "chunked");  // its length is not known ahead
  base::Result<car::Car> car = car::ReadCar(res->body);
  ASSERT_TRUE(car.ok()) << car.error().message();
  EXPECT_EQ(car->root.String(), root);
  // Every block below the root, each once: the directories and files of
  // examples/site are all small enough to be one block.
  std::size_t entries = 0;
  for (auto it = fs::recursive_directory_iterator(Example("site")); it != fs::recursive_directory_iterator(); ++it) {
    ++entries;
  }
  EXPECT_EQ(car->blocks.size(), entries + 1);
}

TEST_F(GatewayOnSqlite, ASiteDomainServesSitesUnderItOnly) {
  StartService({"--site-domain", "Sites.Example.ORG"});
  Deploy("demo", Example("site"), false);
  httplib::Result site = Fetch("GET", Host("demo.sites.example.org"), "/");
  ASSERT_TRUE(site);
  EXPECT_EQ(site->status, 200);
  EXPECT_EQ(site->body, File("site", "index.html"));
  // Under the default domain the host is no site: the API answers.
  httplib::Result other = Fetch("GET", Host("demo.localhost"), "/");
  ASSERT_TRUE(other);
  EXPECT_EQ(other->status, 404);
  EXPECT_EQ(other->body, R"({"error":"not found"})");
}

TEST_F(GatewayOnSqlite, ASiteNamedIpfsIsRefused) {
  RunResult r = Run({"site", "add", "ann@example.com", "ipfs"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Error: site name reserved: ipfs\n");
}

TEST_F(GatewayOnSqlite, AGibibyteFileIsServedWholeInLittleMemory) {
  constexpr std::uint64_t kSize = 1ull << 30;
  const fs::path public_dir = root_.path() / "big";
  fs::create_directories(public_dir);
  std::ofstream(public_dir / "zero.bin").close();
  fs::resize_file(public_dir / "zero.bin", kSize);
  WriteText(public_dir / "index.html", "big\n");
  Deploy("big", public_dir, false);
  fs::remove_all(public_dir);

  httplib::Client client(service_->url());
  client.set_read_timeout(300);
  std::uint64_t received = 0;
  bool all_zero = true;
  long peak_rss = 0;
  httplib::Result res = client.Get("/zero.bin", {{"Host", Host("big.localhost")}},
                                   [&](const char* data, std::size_t size) {
                                     for (std::size_t i = 0; i < size; ++i) all_zero = all_zero && data[i] == 0;
                                     received += size;
                                     peak_rss = std::max(peak_rss, MemoryKiB(service_->pid(), "VmRSS"));
                                     return true;
                                   });
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->get_header_value("Content-Length"), std::to_string(kSize));
  EXPECT_EQ(received, kSize);
  EXPECT_TRUE(all_zero);
  EXPECT_LT(peak_rss, 100 * 1024);
  EXPECT_LT(MemoryKiB(service_->pid(), "VmHWM"), 100 * 1024);
}

}  // namespace
}  // namespace velmora::testing
