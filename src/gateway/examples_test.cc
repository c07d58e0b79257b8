// The example sites of examples/ through the gateway: what the browser test
// relies on, checked without a browser.
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "gateway/gateway.h"
#include "gateway/gateway_fixture_test.h"

namespace velmora::gateway {
namespace {

using testing::Answer;
using testing::FakeCatalog;
using testing::Send;

// Imports examples/site/public and examples/spa/public into one block store and registers their
// roots in the catalog as the sites "site" and "spa"; only the second gets the spa setting.
class ExamplesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* source = std::getenv("VELMORA_SOURCE_DIR");
    // When the variable is missing, the fixture stops here and the test fails before it reads any
    // example.
    ASSERT_NE(source, nullptr) << "VELMORA_SOURCE_DIR names the source tree";
    const std::filesystem::path examples = std::filesystem::path(source) / "examples";
    for (const auto& [name, spa] : {std::pair<const char*, bool>{"site", false}, {"spa", true}}) {
      auto root = ipfs::testing::ImportRoot(examples / name / "public", &store_);
      ASSERT_TRUE(root.ok()) << root.error().message();
      catalog_.sites[name] = SiteRoot{*root, spa, std::nullopt};
    }
  }

  // A new Gateway is built for every request, so a catalog change made between calls, as in the
  // spa test, takes effect. With "localhost" as the site domain, "site.localhost" reaches the site
  // named "site".
  Answer Get(const std::string& host, const std::string& target) {
    Gateway gateway(&store_, &catalog_, "localhost");
    return Send(gateway, {"GET", host, target, {}});
  }

  ipfs::BlockStore store_;
  FakeCatalog catalog_;
};

TEST_F(ExamplesTest, SiteServesItsPartsRedirectsAndCustom404) {
  struct Case {
    const char* target;
    int status;
    const char* type;
    const char* contains;
  };
  // Each row gives a target, its status, its exact Content-Type and a piece its body must hold.
  // "/guide" gets the guide's page with 200, and an unknown path gets the site's own HTML 404 page
  // rather than the plain-text one.
  const Case cases[] = {
      {"/", 200, "text/html; charset=utf-8", "<script src=\"assets/app.js\"></script>"},
      {"/assets/style.css", 200, "text/css; charset=utf-8", ".rendered"},
      {"/assets/app.js", 200, "text/javascript; charset=utf-8", "getElementById(\"greeting\")"},
      {"/assets/logo.png", 200, "image/png", "IHDR"},
      {"/about/", 200, "text/html; charset=utf-8", "<h1>About</h1>"},
      {"/docs/guide.html", 200, "text/html; charset=utf-8", "<h1>Guide</h1>"},
      {"/guide", 200, "text/html; charset=utf-8", "<h1>Guide</h1>"},
      {"/no/such/page", 404, "text/html; charset=utf-8", "<h1>Nothing here</h1>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    const Answer answer = Get("site.localhost", c.target);
    EXPECT_EQ(answer.status, c.status);
    EXPECT_EQ(answer.Header("Content-Type"), c.type);
    EXPECT_NE(answer.body.find(c.contains), std::string::npos);
  }
  const Answer moved = Get("site.localhost", "/old-about");
  EXPECT_EQ(moved.status, 301);
  EXPECT_EQ(moved.Header("Location"), "/about/");
}

TEST_F(ExamplesTest, SinglePageDeepLinkFallsBackToIndex) {
  // The DAG has no /about/team, yet the spa setting answers it with 200 and the index page, whose
  // body names /assets/router.js. The asset itself keeps its own JavaScript type.
  const Answer deep = Get("spa.localhost", "/about/team");
  EXPECT_EQ(deep.status, 200);
  EXPECT_NE(deep.body.find("/assets/router.js"), std::string::npos);
  EXPECT_EQ(Get("spa.localhost", "/assets/router.js").Header("Content-Type"), "text/javascript; charset=utf-8");
  // Without the spa setting, the same deep link is a plain 404.
  catalog_.sites["spa"].spa = false;
  EXPECT_EQ(Get("spa.localhost", "/about/team").status, 404);
}

}  // namespace
}  // namespace velmora::gateway
