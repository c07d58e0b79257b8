// velmora-service's accounts as an operator keeps them: tokens labelled,
// listed and revoked, users and sites removed, e-mail addresses and names
// checked, and every admin line safe for the operator's terminal.
#include <gtest/gtest.h>

#include <regex>

#include "tests/e2e/operator_fixture.h"

namespace velmora::testing {
namespace {

class ServiceAccounts : public OnBothStores<OperatorTest> {};
VELMORA_SERVICE_ON_BOTH_STORES(ServiceAccounts);

const std::string kTime = "20[0-9]{2}-[01][0-9]-[0-3][0-9]T[0-2][0-9]:[0-5][0-9]:[0-5][0-9]Z";

TEST_P(ServiceAccounts, ATokenIsLabelledListedAndRevokedAtOnce) {
  const std::string laptop = Admin({"user", "token", "ann@example.com", "--label", "laptop"});
  RunResult listed = Run({"user", "tokens", "ann@example.com"});
  EXPECT_EQ(listed.status, 0) << listed.err;
  // Ann's first token was used by login; the new one never.
  EXPECT_TRUE(std::regex_match(listed.out, std::regex("LABEL\tCREATED\tLAST USED\n20[-0-9]{8}-1\t" + kTime + "\t" +
                                                       kTime + "\nlaptop\t" + kTime + "\t-\n")))
      << listed.out;
  EXPECT_EQ(listed.out.find(laptop), std::string::npos);

  // The laptop's token works, then is revoked: its next request is 401,
  // without a restart, while Ann's first token goes on working.
  RunResult login = Velmora({"login"}, laptop + "\n");
  ASSERT_EQ(login.status, 0) << login.out;
  httplib::Result before = Api("GET", "/site/get", laptop, "");
  ASSERT_TRUE(before);
  EXPECT_EQ(before->status, 200);
  RunResult revoked = Run({"user", "token", "revoke", "ann@example.com", "laptop"});
  EXPECT_EQ(revoked.out, "revoked token laptop of ann@example.com\n");
  EXPECT_EQ(revoked.status, 0);
  const std::string unauthorized = R"({"error":"unauthorized"})";
  EXPECT_EQ(Settled(
                [&] {
                  httplib::Result after = Api("GET", "/site/get", laptop, "");
                  return after ? after->body : "";
                },
                unauthorized),
            unauthorized);
  httplib::Result after = Api("GET", "/site/get", laptop, "");
  ASSERT_TRUE(after);
  EXPECT_EQ(after->status, 401);
  RunResult deploy = Velmora({"deploy"});
  EXPECT_EQ(deploy.status, 1);
  RunResult again = Velmora({"login"}, laptop + "\n");
  EXPECT_EQ(again.status, 1);
  EXPECT_NE(again.out.find("❌ Token is invalid. Please try again."), std::string::npos) << again.out;
  httplib::Result first = Api("GET", "/site/get", token_, "");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->status, 200);
  EXPECT_EQ(Run({"user", "tokens", "ann@example.com"}).out.find("laptop"), std::string::npos);
}

TEST_P(ServiceAccounts, RemovingAUserTakesTheirSitesOffAtOnceAndGcFreesTheirBlocks) {
  const std::string bob_token = Admin({"user", "add", "bob@example.com", "--name", "Bob"});
  const std::string docs = Admin({"site", "add", "bob@example.com", "docs"});
  const std::string blog_root = DeployBlog("<h1>Ann's blog</h1>\n");
  const std::int64_t anns = StoreBeside::Ok(Stored()->Stats()).blocks;
  // Bob deploys from his own home.
  TempDir bob_home;
  std::map<std::string, std::string> ann_env = env_;
  env_ = ServiceEnv(bob_home.str(), *service_);
  ASSERT_EQ(Velmora({"login"}, bob_token + "\n").status, 0);
  const std::string docs_root = Deploy("docs", docs, "<h1>Bob's docs</h1>\n", false, {{"big.bin", std::string(300000, 'b')}});
  env_ = ann_env;
  ASSERT_EQ(Page("docs").first, 200);
  const std::int64_t bobs = StoreBeside::Ok(Stored()->Stats()).blocks - anns;
  ASSERT_GT(bobs, 2);

  RunResult removed = Run({"user", "remove", "bob@example.com"});
  EXPECT_EQ(removed.out, "removed bob@example.com with 1 tokens, 1 sites and 1 pins; gc frees their blocks\n");
  EXPECT_EQ(removed.status, 0);
  // At once: his site and his root are gone, his token refused.
  EXPECT_EQ(Settled([&] { return Page("docs").first; }, 404), 404);
  EXPECT_EQ(ByCid(docs_root), 404);
  httplib::Result refused = Api("GET", "/site/get", bob_token, "");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 401);
  // His blocks go at the collection; Ann's site stays.
  RunResult gc = Run({"gc"});
  EXPECT_TRUE(std::regex_match(gc.out, std::regex("freed " + std::to_string(bobs) + " blocks \\(3[0-9]{5} bytes\\); "
                                                  "expired 0 uploads; released 0 pins from 0 history entries\n")))
      << gc.out;
  EXPECT_EQ(StoreBeside::Ok(Stored()->Stats()).blocks, anns);
  EXPECT_EQ(Page("blog"), std::make_pair(200, std::string("<h1>Ann's blog</h1>\n")));
  EXPECT_EQ(ByCid(blog_root), 200);
  EXPECT_EQ(Run({"check"}).out, "ok\n");
}

TEST_P(ServiceAccounts, RemovingASiteTakesItOffAtOnce) {
  const std::string root = DeployBlog("<h1>blog</h1>\n");
  ASSERT_EQ(Page("blog").first, 200);
  RunResult removed = Run({"site", "remove", "blog"});
  EXPECT_EQ(removed.out, "removed site blog; gc frees the blocks only it held\n");
  EXPECT_EQ(Settled([&] { return Page("blog").first; }, 404), 404);
  EXPECT_EQ(ByCid(root), 404);
  EXPECT_EQ(Run({"site", "list"}).out, "SITE\tID\tOWNER\tROOT\tPIN\tDOMAINS\n");
  EXPECT_TRUE(std::regex_match(Run({"gc"}).out, std::regex("freed 2 blocks .*\n")));
}

TEST_P(ServiceAccounts, EmailsAreCheckedAndOneWhateverTheirCaseAndNamesArePlainText) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"user", "add", "ANN@Example.com"}, "Error: a user with this email exists\n"},
      {{"user", "add", "x@y@z.org"},
       "Error: invalid email: want one @ and a domain with a dot, without blanks or control characters\n"},
      {{"user", "add", "bob@localhost"},
       "Error: invalid email: want one @ and a domain with a dot, without blanks or control characters\n"},
      {{"user", "add", "bob\x1b[31m@example.com"},
       "Error: invalid email: want one @ and a domain with a dot, without blanks or control characters\n"},
      {{"user", "add", "bob@example.com", "--name", "Bob\nann@example.com\tAnn"},
       "Error: invalid name: at most 200 bytes of UTF-8 text without control characters\n"},
  };
  for (const Case& c : cases) {
    RunResult r = Run(c.args);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, 1);
  }
  // The address is found whatever its case; it keeps the case it was made with.
  EXPECT_TRUE(std::regex_match(Admin({"user", "token", "Ann@EXAMPLE.com"}), std::regex("vm_[A-Za-z0-9]{22}")));
  EXPECT_TRUE(Run({"user", "list"}).out.starts_with("EMAIL\tNAME\tUID\tUSED\tQUOTA\nann@example.com\tAnn\t"));
}

// Names that reach the store from the network (a pin's name is the
// uploader's folder name) are printed with their control characters
// escaped: no escape sequence reaches the terminal, no row is forged.
TEST_P(ServiceAccounts, AdminOutputEscapesControlCharacters) {
  const std::string name = R"(x\u001b[2J\u001b]0;owned\u0007\tforged\nrow\\ \u009b)";  // as JSON
  const std::string escaped = R"(x\x1b[2J\x1b]0;owned\x07\x09forged\x0arow\\ \u009b)";
  const ipfs::Cid root = ipfs::Cid::Sum(ipfs::kCodecRaw, "a page");
  httplib::Result init = Api("POST", "/init", token_, R"({"name":")" + name + R"(","root":")" + root.String() + R"("})");
  ASSERT_TRUE(init && init->status == 200);
  const std::string id = nlohmann::json::parse(init->body).value("id", "");
  httplib::Result part = Api("PUT", "/upload", token_, Car(root, {{root, "a page"}}), id);
  ASSERT_TRUE(part && part->status == 200);
  httplib::Result commit = Api("POST", "/commit", token_, R"({"id":")" + id + R"("})");
  ASSERT_TRUE(commit && commit->status == 202);
  httplib::Result set =
      Api("POST", "/site/set", token_, R"({"id":")" + blog_ + R"(","site":"blog","cid":")" + root.String() + R"("})");
  ASSERT_TRUE(set && set->status == 200);

  RunResult sites = Run({"site", "list"});
  EXPECT_TRUE(sites.out.starts_with("SITE\tID\tOWNER\tROOT\tPIN\tDOMAINS\nblog\t" + blog_ + "\tann@example.com\t" +
                                    root.String() + "\t" + escaped + " (pinned "))
      << sites.out;
  RunResult pins = Run({"user", "pins", "ann@example.com"});
  EXPECT_NE(pins.out.find("\n" + escaped + "\t" + root.String() + "\t"), std::string::npos) << pins.out;
  for (const std::string& out : {sites.out, pins.out}) {
    EXPECT_EQ(out.find('\x1b'), std::string::npos);
    EXPECT_EQ(out.find("\xc2\x9b"), std::string::npos);
    EXPECT_EQ(Lines(out).size(), 2u);
  }
  // What the operator typed comes back escaped in an error line too.
  RunResult unknown = Run({"\x1b]0;owned\x07"});
  EXPECT_EQ(unknown.err, "Error: unknown command or wrong operands: \"\\x1b]0;owned\\x07\" (see velmora-service --help)\n");
  EXPECT_EQ(unknown.status, 1);
}

}  // namespace
}  // namespace velmora::testing
