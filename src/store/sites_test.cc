#include "store/sites.h"

#include <gtest/gtest.h>

#include "store/accounts.h"
#include "store/store_test_fixture.h"
#include "store/uploads.h"

namespace velmora::store {
namespace {

class SitesTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    ASSERT_TRUE(AddUser(*db_, "ada@example.org", "").ok());
    ASSERT_TRUE(AddUser(*db_, "bob@example.org", "").ok());
    ada_ = UidOf("ada@example.org");
    bob_ = UidOf("bob@example.org");
  }

  std::string UidOf(const std::string& email) {
    return Query("SELECT uid FROM users WHERE email = '" + email + "'");
  }

  // A committed pin of `uid` for `root`.
  void Pin(const std::string& uid, const std::string& root) {
    base::Result<std::string> id = OpenRequest(*db_, uid, "dir", root);
    ASSERT_TRUE(id.ok());
    ASSERT_TRUE(RecordPin(*db_, {*id, uid, "dir", root}).ok());
  }

  std::string ada_, bob_;
};

TEST_F(SitesTest, SiteNamesAreDnsLabels) {
  for (const char* good : {"a", "hello", "my-site-2", "0", "abcdefghijabcdefghijabcdefghijabcdefghijabcdefghijabcdefghij123"}) {
    EXPECT_TRUE(ValidSiteName(good)) << good;
  }
  for (const char* bad : {"", "-a", "a-", "Hello", "a_b", "a.b", "a b", "é",
                          "abcdefghijabcdefghijabcdefghijabcdefghijabcdefghijabcdefghij1234"}) {
    EXPECT_FALSE(ValidSiteName(bad)) << bad;
  }
}

TEST_F(SitesTest, AddsListsAndRefusesTakenNamesAndUnknownOwners) {
  base::Result<std::string> id = AddSite(*db_, "ada@example.org", "hello");
  ASSERT_TRUE(id.ok());
  ASSERT_TRUE(AddSite(*db_, "bob@example.org", "docs").ok());
  struct Case {
    const char* email;
    const char* name;
    const char* error;
  } cases[] = {{"bob@example.org", "hello", kSiteTaken},
               {"nobody@example.org", "free", kUnknownUser},
               {"ada@example.org", "Bad_Name", kBadSiteName}};
  for (const Case& c : cases) {
    base::Result<std::string> added = AddSite(*db_, c.email, c.name);
    ASSERT_FALSE(added.ok()) << c.name;
    EXPECT_EQ(added.error().message(), c.error);
  }
  base::Result<std::vector<Site>> all = ListSites(*db_);
  ASSERT_TRUE(all.ok());
  ASSERT_EQ(all->size(), 2u);
  EXPECT_EQ((*all)[0].name, "docs");
  EXPECT_EQ((*all)[1].id, *id);
  EXPECT_EQ((*all)[1].owner_email, "ada@example.org");
  base::Result<std::vector<Site>> mine = SitesOf(*db_, ada_);
  ASSERT_TRUE(mine.ok());
  ASSERT_EQ(mine->size(), 1u);
  EXPECT_EQ((*mine)[0].name, "hello");
  EXPECT_EQ((*mine)[0].root, "");
}

TEST_F(SitesTest, SetRootNeedsTheOwnerAndTheOwnersCommittedPin) {
  base::Result<std::string> site = AddSite(*db_, "ada@example.org", "hello");
  ASSERT_TRUE(site.ok());
  Pin(ada_, "root-ada");
  Pin(bob_, "root-bob");
  ASSERT_TRUE(OpenRequest(*db_, ada_, "dir", "root-open").ok());  // never committed

  struct Case {
    std::string uid, site, root;
    const char* error;
  } cases[] = {{bob_, *site, "root-bob", kNotYourSite},
               {ada_, "s_unknown", "root-ada", kNotYourSite},
               {ada_, *site, "root-bob", kRootNotPinned},
               {ada_, *site, "root-open", kRootNotPinned}};
  for (const Case& c : cases) {
    base::Status status = SetSiteRoot(*db_, c.uid, c.site, c.root, "{}");
    ASSERT_FALSE(status.ok()) << c.root;
    EXPECT_EQ(status.error().message(), c.error) << c.root;
  }
  EXPECT_EQ(Query("SELECT count(*) FROM deploys WHERE site = '" + *site + "'"), "0");
  EXPECT_EQ(SitesOf(*db_, ada_)->at(0).root, "");

  ASSERT_TRUE(SetSiteRoot(*db_, ada_, *site, "root-ada", R"({"id":"x"})").ok());
  ASSERT_TRUE(SetSiteRoot(*db_, ada_, *site, "root-ada", R"({"id":"y"})").ok());
  Site now = SitesOf(*db_, ada_)->at(0);
  EXPECT_EQ(now.root, "root-ada");
  EXPECT_EQ(now.project, R"({"id":"y"})");
  EXPECT_EQ(now.pin_name, "dir");
  EXPECT_GT(now.pin_time, 0);
  EXPECT_EQ(Query("SELECT count(*) FROM deploys WHERE site = '" + *site + "'"), "2");
}

}  // namespace
}  // namespace velmora::store
