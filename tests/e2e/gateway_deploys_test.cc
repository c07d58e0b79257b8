// The gateway of velmora-service as deploys, rollbacks and the operator
// change what it serves: a block is served by CID once a committed pin
// reaches it and not before; a _redirects file that does not parse is
// refused at deploy, the live site untouched; a site on a domain of its own
// from the admin command's next request on, until it is removed; a site's
// Last-Modified is the time its root last changed, moved forward by a
// rollback, so that caches and resumed downloads never mix two deploys.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <string>
#include <thread>

#include "tests/e2e/operator_fixture.h"

namespace velmora::testing {
namespace {

// `seconds` since the epoch as HTTP writes dates.
std::string HttpDate(std::int64_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char text[64];
  std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &tm);
  return text;
}

class GatewayDeploys : public OperatorTest {
 protected:
  httplib::Result Get(const std::string& host, const std::string& target, httplib::Headers headers = {}) {
    httplib::Client client(service_->url());
    client.set_read_timeout(60);
    headers.emplace("Host", host + ":" + std::to_string(service_->port()));
    return client.Get(target.c_str(), headers);
  }

  // The time of the newest entry of the blog's history.
  std::int64_t Changed() { return StoreBeside::Ok(Stored()->History("blog")).at(0).time; }
};

TEST_F(GatewayDeploys, ABlockIsServedByCidOnceACommittedPinReachesIt) {
  const auto blocks = NoiseBlocks(1, 100, 7);
  const ipfs::Cid& block = blocks[0].first;
  const std::string id = OpenUpload(token_, block);
  httplib::Result part = Api("PUT", "/upload", token_, Car(block, blocks), id);
  ASSERT_TRUE(part && part->status == 200);
  const auto status = [&] {
    int path = 0, subdomain = 0;
    if (httplib::Result res = Get("127.0.0.1", "/ipfs/" + block.String() + "?format=raw")) path = res->status;
    if (httplib::Result res = Get(block.String() + ".ipfs.localhost", "/", {{"Accept", "application/vnd.ipld.raw"}})) {
      subdomain = res->status;
    }
    return std::make_pair(path, subdomain);
  };
  // Stored, but no committed pin reaches it.
  EXPECT_EQ(status(), std::make_pair(404, 404));
  httplib::Result commit = Api("POST", "/commit", token_, R"({"id":")" + id + R"("})");
  ASSERT_TRUE(commit && commit->status == 202);
  EXPECT_EQ(status(), std::make_pair(200, 200));
  httplib::Result raw = Get("127.0.0.1", "/ipfs/" + block.String() + "?format=raw");
  ASSERT_TRUE(raw);
  EXPECT_EQ(raw->body, blocks[0].second);
  // Removed with its user: no longer.
  ASSERT_EQ(Run({"user", "remove", "ann@example.com"}).status, 0);
  EXPECT_EQ(status(), std::make_pair(404, 404));
}

TEST_F(GatewayDeploys, ARedirectsFileThatDoesNotParseIsRefusedAtDeploy) {
  const std::string live = Deploy("blog", blog_, "<h1>live</h1>\n", false, {{"_redirects", "/old / 301\n"}});
  ASSERT_EQ(Get("blog.localhost", "/old")->status, 301);

  const std::filesystem::path project = work_.path() / "blog";
  WriteText(project / "public" / "index.html", "<h1>broken</h1>\n");
  WriteText(project / "public" / "_redirects", "/old / 301\n/gone /404.html 999\n");
  RunResult r = Velmora({"deploy"}, "", project);
  const std::string cid = RootCid(r.out);
  EXPECT_EQ(r.out, "🌎 Deploying blog (" + blog_ + ")...\n" +
                       PinOutput(cid, kUploaded + "❌ Server rejected updating site with new CID\n"));
  EXPECT_EQ(r.err, "velmora: POST /site/set answered 400 (_redirects: line 2: unsupported status)\n");
  EXPECT_EQ(r.status, 1);
  // The live site is untouched, its history too.
  EXPECT_EQ(Page("blog"), std::make_pair(200, std::string("<h1>live</h1>\n")));
  EXPECT_EQ(Get("blog.localhost", "/old")->status, 301);
  EXPECT_EQ(Stored().SiteRoot(blog_), live);
  EXPECT_EQ(StoreBeside::Ok(Stored()->History("blog")).size(), 1u);

  // Mended, it deploys.
  WriteText(project / "public" / "_redirects", "/old / 301\n/gone /404.html 410\n");
  r = Velmora({"deploy"}, "", project);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(Page("blog"), std::make_pair(200, std::string("<h1>broken</h1>\n")));
  EXPECT_EQ(Get("blog.localhost", "/gone")->status, 410);
}

TEST_F(GatewayDeploys, ASiteIsServedOnItsOwnDomainFromTheNextRequestUntilRemoved) {
  DeployBlog("<h1>first</h1>\n");
  // No site's yet: the API answers (it may sit behind a proxy under any name).
  httplib::Result before = Get("www.example.org", "/");
  ASSERT_TRUE(before);
  EXPECT_EQ(before->status, 404);
  EXPECT_EQ(before->body, R"({"error":"not found"})");

  ASSERT_EQ(Run({"site", "domain", "add", "blog", "www.example.org"}).status, 0);
  for (const std::string host : {"www.example.org", "WWW.Example.ORG", "www.example.org."}) {
    httplib::Result page = Get(host, "/");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200) << host;
    EXPECT_EQ(page->body, "<h1>first</h1>\n") << host;
    EXPECT_EQ(page->get_header_value("Cache-Control"), "public, max-age=0, must-revalidate");
  }
  // A new deploy is served there at once, like on the site's own host.
  DeployBlog("<h1>second</h1>\n");
  EXPECT_EQ(Get("www.example.org", "/")->body, "<h1>second</h1>\n");
  EXPECT_EQ(Get("www.example.org", "/nothing")->status, 404);
  // Another name under the domain is not the site's.
  EXPECT_EQ(Get("example.org", "/")->body, R"({"error":"not found"})");

  ASSERT_EQ(Run({"site", "domain", "remove", "blog", "www.example.org"}).status, 0);
  httplib::Result after = Get("www.example.org", "/");
  ASSERT_TRUE(after);
  EXPECT_EQ(after->status, 404);
  EXPECT_EQ(after->body, R"({"error":"not found"})");
  EXPECT_EQ(Page("blog"), std::make_pair(200, std::string("<h1>second</h1>\n")));
}

TEST_F(GatewayDeploys, LastModifiedIsWhenTheRootChangedAndARollbackMovesItForward) {
  DeployBlog("<h1>first</h1>\n");
  DeployBlog("<h1>second</h1>\n");
  const std::string deployed = HttpDate(Changed());
  httplib::Result page = Get("blog.localhost", "/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->get_header_value("Last-Modified"), deployed);
  httplib::Result same = Get("blog.localhost", "/", {{"If-Modified-Since", deployed}});
  ASSERT_TRUE(same);
  EXPECT_EQ(same->status, 304);
  EXPECT_EQ(same->body, "");
  EXPECT_FALSE(same->has_header("Content-Type"));
  EXPECT_EQ(same->get_header_value("ETag"), page->get_header_value("ETag"));
  EXPECT_EQ(same->get_header_value("Cache-Control"), "public, max-age=0, must-revalidate");

  // A rollback in a later second: the date moves forward, so a cache that
  // asks since the second deploy gets the first page whole, and a download
  // resumed against the second deploy's date starts again from the start.
  while (std::time(nullptr) <= Changed()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_EQ(Run({"site", "rollback", "blog"}).status, 0);
  const std::string rolled_back = HttpDate(Changed());
  ASSERT_NE(rolled_back, deployed);
  httplib::Result changed = Get("blog.localhost", "/", {{"If-Modified-Since", deployed}});
  ASSERT_TRUE(changed);
  EXPECT_EQ(changed->status, 200);
  EXPECT_EQ(changed->body, "<h1>first</h1>\n");
  EXPECT_EQ(changed->get_header_value("Last-Modified"), rolled_back);
  httplib::Result resumed = Get("blog.localhost", "/", {{"Range", "bytes=4-"}, {"If-Range", deployed}});
  ASSERT_TRUE(resumed);
  EXPECT_EQ(resumed->status, 200);
  EXPECT_EQ(resumed->body, "<h1>first</h1>\n");
  EXPECT_EQ(Get("blog.localhost", "/", {{"If-Modified-Since", rolled_back}})->status, 304);
}

}  // namespace
}  // namespace velmora::testing
