// A site's history as an operator uses it: every deploy listed, a rollback
// served at once with the project record it was deployed with, a second
// rollback back to where the first started, and the history kept to
// --keep entries with what falls out of it given back.
#include <gtest/gtest.h>

#include <regex>

#include "tests/e2e/operator_fixture.h"

namespace velmora::testing {
namespace {

class ServiceHistory : public OnBothStores<OperatorTest> {};
VELMORA_SERVICE_ON_BOTH_STORES(ServiceHistory);

const std::string kTime = "20[0-9]{2}-[01][0-9]-[0-3][0-9]T[0-2][0-9]:[0-5][0-9]:[0-5][0-9]Z";

TEST_P(ServiceHistory, ARollbackIsServedAtOnceAndASecondOneGoesBack) {
  // The first deploy is a single-page app (every path answers its index),
  // the second not.
  const std::string first = DeployBlog("<h1>first</h1>\n", true);
  const std::string second = DeployBlog("<h1>second</h1>\n", false);
  EXPECT_EQ(Page("blog", "/deep/link").first, 404);
  RunResult history = Run({"site", "history", "blog"});
  EXPECT_TRUE(std::regex_match(history.out, std::regex("TIME\tROOT\tBY\n" + kTime + "\t" + second +
                                                       "\tann@example.com\n" + kTime + "\t" + first +
                                                       "\tann@example.com\n")))
      << history.out;

  const auto first_page = std::make_pair(200, std::string("<h1>first</h1>\n"));
  const auto second_page = std::make_pair(200, std::string("<h1>second</h1>\n"));
  RunResult back = Run({"site", "rollback", "blog"});
  EXPECT_EQ(back.out, "blog now serves " + first + "\n");
  EXPECT_EQ(back.status, 0);
  // Served at once, with the first deploy's project record: a single-page app again.
  EXPECT_EQ(Settled([&] { return Page("blog"); }, first_page), first_page);
  EXPECT_EQ(Page("blog", "/deep/link"), first_page);
  EXPECT_EQ(StoreBeside::Ok(Stored()->SitesOf(Stored().Uid("ann@example.com"))).at(0).root, first);
  // velmora sees the site's root as it now is.
  httplib::Result sites = Api("GET", "/site/get", token_, "");
  ASSERT_TRUE(sites);
  EXPECT_EQ(sites->body, R"([{"id":")" + blog_ + R"(","site":"blog","cid":")" + first + R"("}])");

  EXPECT_EQ(Run({"site", "rollback", "blog"}).out, "blog now serves " + second + "\n");
  EXPECT_EQ(Settled([&] { return Page("blog"); }, second_page), second_page);
  EXPECT_EQ(Run({"site", "rollback", "blog", first}).out, "blog now serves " + first + "\n");
  EXPECT_EQ(Settled([&] { return Page("blog"); }, first_page), first_page);
  history = Run({"site", "history", "blog"});
  EXPECT_TRUE(std::regex_match(history.out,
                               std::regex("TIME\tROOT\tBY\n" + kTime + "\t" + first + "\trollback\n" + kTime + "\t" +
                                          second + "\trollback\n" + kTime + "\t" + first + "\trollback\n" + kTime +
                                          "\t" + second + "\tann@example.com\n" + kTime + "\t" + first +
                                          "\tann@example.com\n")))
      << history.out;
  // A new deploy after a rollback is simply the newest entry.
  const std::string third = DeployBlog("<h1>third</h1>\n");
  EXPECT_EQ(Page("blog"), std::make_pair(200, std::string("<h1>third</h1>\n")));
  EXPECT_EQ(Lines(Run({"site", "history", "blog"}).out).size(), 7u);
}

TEST_P(ServiceHistory, TheHistoryKeepsKeepDeploysAndGcFreesWhatFellOut) {
  StartService({"--keep", "2"});
  std::vector<std::string> roots;
  for (const std::string page : {"<h1>one</h1>\n", "<h1>two</h1>\n", "<h1>three</h1>\n"}) {
    roots.push_back(DeployBlog(page));
  }
  EXPECT_EQ(Lines(Run({"site", "history", "blog"}).out).size(), 3u);  // the heading and two entries
  // The first deploy's pin went with its entry: its root is no longer served.
  EXPECT_EQ(ByCid(roots[0]), 404);
  EXPECT_EQ(ByCid(roots[1]), 200);
  EXPECT_EQ(ByCid(roots[2]), 200);
  RunResult refused = Run({"site", "rollback", "blog", roots[0]});
  EXPECT_EQ(refused.err, "Error: root is not in the site's kept history\n");
  EXPECT_EQ(refused.status, 1);
  // Its index.html and directory were its own: gc frees them.
  EXPECT_TRUE(std::regex_match(Run({"gc", "--keep", "2"}).out,
                               std::regex("freed 2 blocks \\([0-9]+ bytes\\); expired 0 uploads; released 0 pins "
                                          "from 0 history entries\n")));
  // A smaller --keep for gc drops one more entry.
  EXPECT_TRUE(std::regex_match(Run({"gc", "--keep", "1"}).out,
                               std::regex("freed 2 blocks .*; released 1 pins from 1 history entries\n")));
  EXPECT_EQ(Settled([&] { return ByCid(roots[1]); }, 404), 404);
  EXPECT_EQ(Page("blog"), std::make_pair(200, std::string("<h1>three</h1>\n")));
  EXPECT_EQ(Run({"check"}).out, "ok\n");
}

}  // namespace
}  // namespace velmora::testing
