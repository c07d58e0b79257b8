#include <gtest/gtest.h>

#include "store/store_test_fixture.h"

namespace velmora::store {
namespace {

class SitesTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    ada_ = AddUser("ada@example.org");
    bob_ = AddUser("bob@example.org");
  }

  std::string ada_, bob_;
};

TEST_F(SitesTest, AddsListsAndRefusesTakenNamesAndUnknownOwners) {
  base::Result<std::string> id = store_->AddSite("ada@example.org", "hello");
  ASSERT_TRUE(id.ok());
  ASSERT_TRUE(store_->AddSite("bob@example.org", "docs").ok());
  struct Case {
    const char* email;
    const char* name;
    const char* error;
  } cases[] = {{"bob@example.org", "hello", kSiteTaken}, {"nobody@example.org", "free", kUnknownUser}};
  for (const Case& c : cases) {
    base::Result<std::string> added = store_->AddSite(c.email, c.name);
    ASSERT_FALSE(added.ok()) << c.name;
    EXPECT_EQ(added.error().message(), c.error);
  }
  base::Result<std::vector<Site>> all = store_->ListSites();
  ASSERT_TRUE(all.ok());
  ASSERT_EQ(all->size(), 2u);
  EXPECT_EQ((*all)[0].name, "docs");
  EXPECT_EQ((*all)[1].id, *id);
  EXPECT_EQ((*all)[1].owner_email, "ada@example.org");
  base::Result<std::vector<Site>> mine = store_->SitesOf(ada_);
  ASSERT_TRUE(mine.ok());
  ASSERT_EQ(mine->size(), 1u);
  EXPECT_EQ((*mine)[0].name, "hello");
  EXPECT_EQ((*mine)[0].root, "");
}

TEST_F(SitesTest, DeployNeedsTheOwnerAndTheOwnersCommittedPin) {
  base::Result<std::string> site = store_->AddSite("ada@example.org", "hello");
  ASSERT_TRUE(site.ok());
  const std::string ada_root = Pinned(ada_, "ada's");
  const std::string bob_root = Pinned(bob_, "bob's");
  const std::string open_root = ipfs::Cid::Sum(ipfs::kCodecRaw, "never committed").String();
  ASSERT_TRUE(store_->OpenRequest(ada_, "dir", open_root).ok());

  struct Case {
    std::string uid, site, root;
    const char* error;
  } cases[] = {{bob_, *site, bob_root, kNotYourSite},
               {ada_, "s_unknown", ada_root, kNotYourSite},
               {ada_, *site, bob_root, kRootNotPinned},
               {ada_, *site, open_root, kRootNotPinned}};
  for (const Case& c : cases) {
    base::Status status = store_->Deploy(c.uid, c.site, c.root, "{}");
    ASSERT_FALSE(status.ok()) << c.root;
    EXPECT_EQ(status.error().message(), c.error) << c.root;
  }
  EXPECT_TRUE(store_->History("hello")->empty());
  EXPECT_EQ(store_->SitesOf(ada_)->at(0).root, "");
  EXPECT_EQ(*store_->DeployedSite("hello"), std::nullopt);

  ASSERT_TRUE(store_->Deploy(ada_, *site, ada_root, R"({"id":"x"})").ok());
  ASSERT_TRUE(store_->Deploy(ada_, *site, ada_root, R"({"id":"y"})").ok());
  Site now = store_->SitesOf(ada_)->at(0);
  EXPECT_EQ(now.root, ada_root);
  EXPECT_EQ(now.project, R"({"id":"y"})");
  EXPECT_EQ(now.pin_name, "dir");
  EXPECT_GT(now.pin_time, 0);
  base::Result<std::vector<HistoryEntry>> history = store_->History("hello");
  ASSERT_TRUE(history.ok());
  ASSERT_EQ(history->size(), 2u);
  EXPECT_EQ((*history)[0].root, ada_root);
  base::Result<std::optional<Deployed>> deployed = store_->DeployedSite("hello");
  ASSERT_TRUE(deployed.ok() && deployed->has_value());
  EXPECT_EQ((*deployed)->root, ada_root);
  EXPECT_EQ((*deployed)->project, R"({"id":"y"})");
  EXPECT_EQ(store_->History("nosuch").error().message(), kNotYourSite);
}

}  // namespace
}  // namespace velmora::store
