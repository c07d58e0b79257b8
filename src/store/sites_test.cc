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

  // Ada's site "blog", deployed at each of `contents` in turn (each a pin
  // of its own), keeping `keep` entries; returns the roots.
  std::vector<std::string> DeployBlog(const std::vector<std::string>& contents, int keep) {
    if (blog_.empty()) blog_ = *store_->AddSite("ada@example.org", "blog");
    std::vector<std::string> roots;
    for (const std::string& content : contents) {
      roots.push_back(Pinned(ada_, content, "public"));
      EXPECT_TRUE(store_->Deploy(ada_, blog_, roots.back(), R"({"spa":")" + content + R"("})", keep).ok());
    }
    return roots;
  }

  std::vector<std::string> HistoryRoots(const std::string& site) {
    std::vector<std::string> roots;
    const std::vector<HistoryEntry> history = *store_->History(site);
    for (const HistoryEntry& entry : history) roots.push_back(entry.root);
    return roots;
  }

  std::string ada_, bob_, blog_;
};

TEST_P(SitesTest, AddsListsAndRefusesTakenNamesAndUnknownOwners) {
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

TEST_P(SitesTest, DeployNeedsTheOwnerAndTheOwnersCommittedPin) {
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
    base::Status status = store_->Deploy(c.uid, c.site, c.root, "{}", 20);
    ASSERT_FALSE(status.ok()) << c.root;
    EXPECT_EQ(status.error().message(), c.error) << c.root;
  }
  EXPECT_TRUE(store_->History("hello")->empty());
  EXPECT_EQ(store_->SitesOf(ada_)->at(0).root, "");
  EXPECT_EQ(*store_->DeployedSite("hello"), std::nullopt);

  ASSERT_TRUE(store_->Deploy(ada_, *site, ada_root, R"({"id":"x"})", 20).ok());
  ASSERT_TRUE(store_->Deploy(ada_, *site, ada_root, R"({"id":"y"})", 20).ok());
  Site now = store_->SitesOf(ada_)->at(0);
  EXPECT_EQ(now.root, ada_root);
  EXPECT_EQ(now.project, R"({"id":"y"})");
  EXPECT_EQ(now.pin_name, "dir");
  EXPECT_GT(now.pin_time, 0);
  base::Result<std::vector<HistoryEntry>> history = store_->History("hello");
  ASSERT_TRUE(history.ok());
  ASSERT_EQ(history->size(), 2u);
  EXPECT_EQ((*history)[0].root, ada_root);
  EXPECT_EQ((*history)[0].project, R"({"id":"y"})");
  EXPECT_EQ((*history)[0].by, "ada@example.org");
  EXPECT_FALSE((*history)[0].rollback);
  base::Result<std::optional<Deployed>> deployed = store_->DeployedSite("hello");
  ASSERT_TRUE(deployed.ok() && deployed->has_value());
  EXPECT_EQ((*deployed)->root, ada_root);
  EXPECT_EQ((*deployed)->project, R"({"id":"y"})");
  EXPECT_EQ((*deployed)->since, (*history)[0].time);
  EXPECT_EQ(store_->History("nosuch").error().message(), kNotYourSite);
}

// Each deploy holds its pin; the pins of entries that fall out of the kept
// history are released with their blocks, unless a kept entry or the
// user's own pin of the same root holds them.
TEST_P(SitesTest, TheHistoryKeepsItsNewestEntriesAndReleasesWhatOnlyTheOthersHeld) {
  const std::vector<std::string> roots = DeployBlog({"one", "two"}, 2);
  const std::string own = Pinned(ada_, "two", "two by itself");  // before the deploy below adopts another pin of "two"
  const std::vector<std::string> more = DeployBlog({"two", "three"}, 2);
  EXPECT_EQ(HistoryRoots("blog"), (std::vector<std::string>{more[1], more[0]}));
  // "one" fell out: its pin and block go; "two" is held by the kept entry.
  EXPECT_FALSE(*store_->IsPinnedRoot(roots[0]));
  EXPECT_EQ(CollectAll(), 1);
  EXPECT_FALSE(Stored(*ipfs::Cid::FromString(roots[0])));
  // One deploy more: "two" falls out of the history, but Ada's own pin of it stays.
  DeployBlog({"four"}, 2);
  EXPECT_EQ(CollectAll(), 0);
  EXPECT_TRUE(*store_->IsPinnedRoot(own));
  std::vector<std::string> names;
  const std::vector<Pin> pins = *store_->PinsOf(ada_);
  for (const Pin& pin : pins) names.push_back(pin.name + (pin.adopted ? " (site)" : ""));
  EXPECT_EQ(names, (std::vector<std::string>{"public (site)", "public (site)", "two by itself"}));
  // A smaller keep for all sites at once.
  base::Result<Trimmed> trimmed = store_->TrimHistories(1);
  ASSERT_TRUE(trimmed.ok());
  EXPECT_EQ(trimmed->entries, 1);
  EXPECT_EQ(trimmed->pins, 1);
  EXPECT_EQ(HistoryRoots("blog").size(), 1u);
  EXPECT_EQ(CollectAll(), 1);
}

// velmora sends only the blocks the service lacks: a deploy whose DAG shares
// a directory with the one before holds that directory through its own pin,
// once the deploy before falls out of the history.
TEST_P(SitesTest, ADeployThatSentOnlyWhatWasNewKeepsWhatItSharesWhenTheOneBeforeIsReleased) {
  blog_ = *store_->AddSite("ada@example.org", "blog");
  const ipfs::Cid page = ipfs::Cid::Sum(ipfs::kCodecRaw, "page"), old_page = ipfs::Cid::Sum(ipfs::kCodecRaw, "old");
  const std::string shared_bytes = ipfs::EncodeDagPb({{page, "page.html", 4}}, ipfs::DirectoryData());
  const ipfs::Cid shared = ipfs::Cid::Sum(ipfs::kCodecDagPb, shared_bytes);
  const std::string first_bytes =
      ipfs::EncodeDagPb({{shared, "docs", 60}, {old_page, "old.html", 3}}, ipfs::DirectoryData());
  const ipfs::Cid first = ipfs::Cid::Sum(ipfs::kCodecDagPb, first_bytes);
  const std::string second_bytes = ipfs::EncodeDagPb({{shared, "docs", 60}}, ipfs::DirectoryData());
  const ipfs::Cid second = ipfs::Cid::Sum(ipfs::kCodecDagPb, second_bytes);

  Upload(ada_, first, {{&first, first_bytes}, {&shared, shared_bytes}, {&page, "page"}, {&old_page, "old"}});
  ASSERT_TRUE(store_->Deploy(ada_, blog_, first.String(), "{}", 1).ok());
  Upload(ada_, second, {{&second, second_bytes}});
  ASSERT_TRUE(store_->Deploy(ada_, blog_, second.String(), "{}", 1).ok());
  // The first deploy fell out of the history: its root and its own page go.
  EXPECT_FALSE(*store_->IsPinnedRoot(first.String()));
  EXPECT_EQ(CollectAll(), 2);
  for (const ipfs::Cid& cid : {second, shared, page}) {
    EXPECT_TRUE(Stored(cid)) << cid.String();
    EXPECT_TRUE(*store_->IsReached(cid)) << cid.String();
  }
  EXPECT_TRUE(store_->Check()->empty());
}

TEST_P(SitesTest, ARollbackIsANewEntryAtAnEarlierRootWithItsProjectRecord) {
  const std::vector<std::string> roots = DeployBlog({"a", "b"}, 20);
  const std::int64_t since = (*store_->DeployedSite("blog"))->since;
  base::Result<HistoryEntry> back = store_->Rollback("blog", "", 20);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back->root, roots[0]);
  EXPECT_TRUE(back->rollback);
  base::Result<std::optional<Deployed>> deployed = store_->DeployedSite("blog");
  EXPECT_EQ((*deployed)->root, roots[0]);
  EXPECT_EQ((*deployed)->project, R"({"spa":"a"})");
  EXPECT_GE((*deployed)->since, since);
  // A second rollback goes back to where the first started.
  ASSERT_EQ(store_->Rollback("blog", "", 20)->root, roots[1]);
  EXPECT_EQ((*store_->DeployedSite("blog"))->project, R"({"spa":"b"})");
  // A named root of the history.
  ASSERT_EQ(store_->Rollback("blog", roots[0], 20)->root, roots[0]);
  base::Result<std::vector<HistoryEntry>> history = store_->History("blog");
  ASSERT_EQ(history->size(), 5u);
  EXPECT_TRUE((*history)[0].rollback);
  EXPECT_EQ((*history)[0].by, "");
  EXPECT_EQ((*history)[4].by, "ada@example.org");

  const std::string docs = *store_->AddSite("ada@example.org", "docs");
  const std::string once = Pinned(ada_, "once");
  ASSERT_TRUE(store_->Deploy(ada_, docs, once, "{}", 20).ok());
  struct Case {
    std::string site, root;
    const char* error;
  } cases[] = {{"blog", roots[0], kAlreadyAtRoot},
               {"blog", once, kRootNotInHistory},
               {"docs", "", kNoEarlierRoot},
               {"nosuch", "", kNotYourSite}};
  for (const Case& c : cases) {
    base::Result<HistoryEntry> refused = store_->Rollback(c.site, c.root, 20);
    ASSERT_FALSE(refused.ok()) << c.site << " " << c.root;
    EXPECT_EQ(refused.error().message(), c.error);
  }
  EXPECT_EQ(store_->History("blog")->size(), 5u);
}

TEST_P(SitesTest, ARollbackKeepsThePinOfTheEntryItReturnsTo) {
  const std::vector<std::string> roots = DeployBlog({"a", "b"}, 2);
  // With two entries kept, rolling back to "a" drops the first entry of
  // "a" itself; the rollback's entry holds the same pin, so it stays.
  ASSERT_TRUE(store_->Rollback("blog", "", 2).ok());
  EXPECT_EQ(HistoryRoots("blog"), (std::vector<std::string>{roots[0], roots[1]}));
  EXPECT_TRUE(*store_->IsPinnedRoot(roots[0]));
  EXPECT_EQ(CollectAll(), 0);
}

TEST_P(SitesTest, RemovingASiteReleasesThePinsOnlyItsHistoryHeld) {
  const std::vector<std::string> roots = DeployBlog({"a"}, 20);
  const std::string docs = *store_->AddSite("ada@example.org", "docs");
  const std::string kept = Pinned(ada_, "kept");
  ASSERT_TRUE(store_->Deploy(ada_, docs, kept, "{}", 20).ok());
  ASSERT_TRUE(store_->RemoveSite("blog").ok());
  EXPECT_EQ(store_->History("blog").error().message(), kNotYourSite);
  EXPECT_EQ(store_->RemoveSite("blog").error().message(), kNotYourSite);
  EXPECT_FALSE(*store_->IsPinnedRoot(roots[0]));
  EXPECT_TRUE(*store_->IsPinnedRoot(kept));
  EXPECT_EQ(CollectAll(), 1);
  // The name is free again.
  EXPECT_TRUE(store_->AddSite("bob@example.org", "blog").ok());
}

TEST_P(SitesTest, ADomainBelongsToOneSiteAndGoesWithIt) {
  DeployBlog({"a"}, 20);
  ASSERT_TRUE(store_->AddSite("bob@example.org", "docs").ok());
  ASSERT_TRUE(store_->AddDomain("blog", "www.example.org").ok());
  ASSERT_TRUE(store_->AddDomain("blog", "example.org").ok());
  // Again on the same site: nothing changes.
  ASSERT_TRUE(store_->AddDomain("blog", "www.example.org").ok());
  struct Case {
    const char* site;
    const char* host;
    const char* error;
  } refused[] = {{"docs", "www.example.org", kDomainTaken}, {"nosuch", "free.example.org", kNotYourSite}};
  for (const Case& c : refused) {
    base::Status added = store_->AddDomain(c.site, c.host);
    ASSERT_FALSE(added.ok()) << c.site;
    EXPECT_EQ(added.error().message(), c.error);
  }
  Case unknown[] = {{"docs", "www.example.org", kUnknownDomain}, {"nosuch", "www.example.org", kNotYourSite}};
  for (const Case& c : unknown) {
    base::Status removed = store_->RemoveDomain(c.site, c.host);
    ASSERT_FALSE(removed.ok()) << c.site;
    EXPECT_EQ(removed.error().message(), c.error);
  }
  EXPECT_EQ(*store_->SiteOfDomain("www.example.org"), "blog");
  EXPECT_EQ(*store_->SiteOfDomain("docs.example.org"), std::nullopt);
  const std::vector<Site> sites = *store_->ListSites();
  EXPECT_EQ(sites[0].name, "blog");
  EXPECT_EQ(sites[0].domains, (std::vector<std::string>{"example.org", "www.example.org"}));
  EXPECT_TRUE(sites[1].domains.empty());
  EXPECT_EQ(store_->SitesOf(ada_)->at(0).domains, sites[0].domains);

  ASSERT_TRUE(store_->RemoveDomain("blog", "example.org").ok());
  EXPECT_EQ(*store_->SiteOfDomain("example.org"), std::nullopt);
  // Removing the site frees its domains for another.
  ASSERT_TRUE(store_->RemoveSite("blog").ok());
  EXPECT_EQ(*store_->SiteOfDomain("www.example.org"), std::nullopt);
  EXPECT_TRUE(store_->AddDomain("docs", "www.example.org").ok());
  // And so does removing its owner.
  ASSERT_TRUE(store_->RemoveUser("bob@example.org").ok());
  EXPECT_EQ(*store_->SiteOfDomain("www.example.org"), std::nullopt);
}

VELMORA_ON_BOTH_STORES(SitesTest);

}  // namespace
}  // namespace velmora::store
