/*
 * Exercises the store's account operations through the StoreTest fixture, run against both store
 * kinds. Tokens are handed to the store only as hashes, so each test makes plain tokens with
 * NewToken and looks them up by TokenHash. The tests cover token form and lookup, e-mail
 * uniqueness without regard to case, token labels, last-use and revocation, listing users with
 * usage and quota, and removing a user together with everything that user owns.
 */
#include <gtest/gtest.h>

#include <regex>

#include "store/clock.h"
#include "store/secrets.h"
#include "store/store_test_fixture.h"

namespace velmora::store {
namespace {

using AccountsTest = StoreTest;

// A token is "vm_" followed by 22 letters or digits, and two calls give different tokens.
TEST(Tokens, HaveThePromptsFormAndDiffer) {
  const std::regex form("vm_[A-Za-z0-9]{22}");
  std::string first = NewToken();
  EXPECT_TRUE(std::regex_match(first, form)) << first;
  EXPECT_NE(first, NewToken());
}

// Both of Ada's hashes must find her and only her, and Bob's hash must find Bob.
TEST_P(AccountsTest, EveryTokenOfAUserFindsThatUserAndNoOtherTokenDoes) {
  const std::string first = NewToken(), second = NewToken(), other = NewToken();
  ASSERT_TRUE(store_->AddUser("ada@example.org", "ada", TokenHash(first)).ok());
  ASSERT_TRUE(store_->AddToken("ada@example.org", TokenHash(second), "").ok());
  ASSERT_TRUE(store_->AddUser("bob@example.org", "Bob", TokenHash(other)).ok());
  for (const std::string& token : {first, second}) {
    base::Result<TokenOwner> owner = store_->UserByTokenHash(TokenHash(token));
    ASSERT_TRUE(owner.ok());
    EXPECT_EQ(owner->user.email, "ada@example.org");
    EXPECT_EQ(owner->user.name, "ada");
  }
  EXPECT_EQ(store_->UserByTokenHash(TokenHash(other))->user.email, "bob@example.org");
  // Other tokens, and a hash cut short.
  std::vector<std::string> wrong_hashes = {TokenHash(first).substr(1), ""};
  for (const std::string& wrong : {std::string(), std::string("vm_"), first.substr(0, first.size() - 1),
                                   first + "x", NewToken()}) {
    wrong_hashes.push_back(TokenHash(wrong));
  }
  for (const std::string& hash : wrong_hashes) {
    base::Result<TokenOwner> owner = store_->UserByTokenHash(hash);
    ASSERT_FALSE(owner.ok());
    EXPECT_EQ(owner.error().message(), kUnknownToken);
  }
}

// A second add under the same address in any case fails with kUserExists, and the list still holds
// one user. Five operations on an unknown address all name it kUnknownUser.
TEST_P(AccountsTest, EmailsAreOneWhateverTheirCaseAndUnknownOnesAreNamedSo) {
  ASSERT_TRUE(store_->AddUser("ada@example.org", "", TokenHash(NewToken())).ok());
  for (const char* again : {"ada@example.org", "ADA@Example.ORG"}) {
    base::Result<std::string> added = store_->AddUser(again, "", TokenHash(NewToken()));
    ASSERT_FALSE(added.ok()) << again;
    EXPECT_EQ(added.error().message(), kUserExists);
  }
  EXPECT_EQ(store_->ListUsers()->size(), 1u);
  // Found without regard to case, under the address it was made with.
  EXPECT_EQ(store_->FindUser("Ada@EXAMPLE.org")->email, "ada@example.org");
  ASSERT_TRUE(store_->AddToken("ADA@example.org", TokenHash(NewToken()), "").ok());
  // SetQuota returns a Status, so it is wrapped to yield an error like the Result-returning calls.
  for (const base::Error& error : {store_->AddToken("nobody@example.org", TokenHash(NewToken()), "").error(),
                                   store_->FindUser("nobody@example.org").error(),
                                   store_->ListTokens("nobody@example.org").error(),
                                   base::Status(store_->SetQuota("nobody@example.org", 5)).error(),
                                   store_->RemoveUser("nobody@example.org").error()}) {
    EXPECT_EQ(error.message(), kUnknownUser);
  }
}

TEST_P(AccountsTest, TokensHaveLabelsUniquePerUserAndAreRevokedAtOnce) {
  const std::string first = NewToken(), second = NewToken(), ci = NewToken();
  base::Result<std::string> label = store_->AddUser("ada@example.org", "", TokenHash(first));
  ASSERT_TRUE(label.ok());
  // A default label is the UTC day and a counter starting at 1; day keeps its first ten
  // characters, "YYYY-MM-DD".
  EXPECT_TRUE(std::regex_match(*label, std::regex("20[0-9]{2}-[01][0-9]-[0-3][0-9]-1"))) << *label;
  const std::string day = label->substr(0, 10);
  // The second default label of the same day takes counter 2.
  EXPECT_EQ(*store_->AddToken("ada@example.org", TokenHash(second), ""), day + "-2");
  EXPECT_EQ(*store_->AddToken("ada@example.org", TokenHash(ci), "ci deploys"), "ci deploys");
  base::Result<std::string> taken = store_->AddToken("ada@example.org", TokenHash(NewToken()), "ci deploys");
  ASSERT_FALSE(taken.ok());
  // Reusing a label held by the same user is refused with kLabelTaken.
  EXPECT_EQ(taken.error().message(), kLabelTaken);
  // A label is the user's own: another user may use it too.
  ASSERT_TRUE(store_->AddUser("bob@example.org", "", TokenHash(NewToken())).ok());
  EXPECT_TRUE(store_->AddToken("bob@example.org", TokenHash(NewToken()), "ci deploys").ok());

  base::Result<std::vector<TokenInfo>> tokens = store_->ListTokens("ada@example.org");
  ASSERT_TRUE(tokens.ok());
  ASSERT_EQ(tokens->size(), 3u);
  // Tokens are listed in the order they were created; the first token has no recorded use yet.
  EXPECT_EQ((*tokens)[0].label, day + "-1");
  EXPECT_EQ((*tokens)[2].label, "ci deploys");
  EXPECT_GT((*tokens)[0].created, 0);
  EXPECT_EQ((*tokens)[0].last_used, std::nullopt);

  // A use is recorded, never moved back.
  ASSERT_TRUE(store_->TouchToken(TokenHash(second), 2000).ok());
  // An earlier time is ignored, because the update only moves last_used forward, so 2000 stays.
  ASSERT_TRUE(store_->TouchToken(TokenHash(second), 1000).ok());
  EXPECT_EQ(store_->ListTokens("ada@example.org")->at(1).last_used, 2000);
  EXPECT_EQ(store_->UserByTokenHash(TokenHash(second))->last_used, 2000);

  ASSERT_TRUE(store_->RevokeToken("ada@example.org", day + "-2").ok());
  EXPECT_EQ(store_->UserByTokenHash(TokenHash(second)).error().message(), kUnknownToken);
  EXPECT_TRUE(store_->UserByTokenHash(TokenHash(first)).ok());
  // Revoking a label that is gone, or that never existed, reports kUnknownLabel.
  EXPECT_EQ(store_->RevokeToken("ada@example.org", day + "-2").error().message(), kUnknownLabel);
  EXPECT_EQ(store_->RevokeToken("ada@example.org", "nothing").error().message(), kUnknownLabel);
  // Bob's token of the same label stays his.
  ASSERT_TRUE(store_->RevokeToken("ada@example.org", "ci deploys").ok());
  // Bob keeps his first token and his own "ci deploys".
  EXPECT_EQ(store_->ListTokens("bob@example.org")->size(), 2u);
  // The freed default label is given again.
  EXPECT_EQ(*store_->AddToken("ada@example.org", TokenHash(NewToken()), ""), day + "-2");
}

TEST_P(AccountsTest, UsersAreListedByEmailWithTheirUseAndQuota) {
  ASSERT_TRUE(store_->AddUser("zed@example.org", "Zed", TokenHash(NewToken())).ok());
  ASSERT_TRUE(store_->AddUser("ada@example.org", "Ada", TokenHash(NewToken())).ok());
  const std::string zed = store_->FindUser("zed@example.org")->uid;
  // Two pins sharing a leaf, and an upload not committed: each block counted once.
  const TestDag dag({"shared", "own"});
  Upload(zed, dag.root, dag.Blocks());
  Pinned(zed, "shared");
  const ipfs::Cid pending = ipfs::Cid::Sum(ipfs::kCodecRaw, "pending!");
  Put(zed, pending, {{&pending, "pending!"}});
  // The quota is 1 << 20, that is 1048576 bytes.
  ASSERT_TRUE(store_->SetQuota("zed@example.org", 1 << 20).ok());

  base::Result<std::vector<UserUsage>> users = store_->ListUsers();
  ASSERT_TRUE(users.ok());
  ASSERT_EQ(users->size(), 2u);
  EXPECT_EQ((*users)[0].user.email, "ada@example.org");
  EXPECT_EQ((*users)[0].used, 0);
  EXPECT_EQ((*users)[0].user.quota, std::nullopt);
  EXPECT_EQ((*users)[1].user.name, "Zed");
  EXPECT_EQ((*users)[1].used, static_cast<std::int64_t>(dag.root_bytes.size() + 6 + 3 + 8));
  EXPECT_EQ((*users)[1].user.quota, 1 << 20);
  // Setting nullopt clears the quota.
  ASSERT_TRUE(store_->SetQuota("zed@example.org", std::nullopt).ok());
  EXPECT_EQ(store_->FindUser("zed@example.org")->quota, std::nullopt);
}

TEST_P(AccountsTest, RemovingAUserTakesEverythingOfTheirsAndOnlyThat) {
  const std::string ada_token = NewToken();
  ASSERT_TRUE(store_->AddUser("ada@example.org", "", TokenHash(ada_token)).ok());
  const std::string ada = store_->FindUser("ada@example.org")->uid;
  const std::string bob = AddUser("bob@example.org");
  const std::string site = *store_->AddSite("ada@example.org", "blog");
  ASSERT_TRUE(store_->AddSite("bob@example.org", "docs").ok());
  // Ada and Bob both hold the leaf "shared".
  const TestDag dag({"shared", "ada's own"});
  Upload(ada, dag.root, dag.Blocks());
  // Ada deploys the DAG to her site "blog", which commits it as her one pin.
  ASSERT_TRUE(store_->Deploy(ada, site, dag.root.String(), "{}", 20).ok());
  const std::string kept = Pinned(bob, "shared");
  const ipfs::Cid pending = ipfs::Cid::Sum(ipfs::kCodecRaw, "pending");
  Put(ada, pending, {{&pending, "pending"}});

  // The address is given in another case and still finds Ada.
  base::Result<RemovedUser> removed = store_->RemoveUser("ADA@example.org");
  ASSERT_TRUE(removed.ok());
  EXPECT_EQ(removed->tokens, 1);
  EXPECT_EQ(removed->sites, 1);
  EXPECT_EQ(removed->pins, 1);
  EXPECT_EQ(store_->FindUser("ada@example.org").error().message(), kUnknownUser);
  EXPECT_EQ(store_->UserByTokenHash(TokenHash(ada_token)).error().message(), kUnknownToken);
  // Her site is gone, her root is no longer pinned, and her own leaf is no longer reached.
  EXPECT_EQ(*store_->DeployedSite("blog"), std::nullopt);
  EXPECT_EQ(store_->ListSites()->size(), 1u);
  EXPECT_FALSE(*store_->IsPinnedRoot(dag.root.String()));
  EXPECT_FALSE(*store_->IsReached(dag.leaves[1].first));
  // Her uncommitted upload request is gone too.
  EXPECT_EQ(store_->Stats()->open_requests, 0);
  // Her blocks go at the next collection; the one Bob holds stays.
  EXPECT_EQ(CollectAll(), 3);
  EXPECT_TRUE(Stored(dag.leaves[0].first));
  EXPECT_FALSE(Stored(dag.root));
  EXPECT_FALSE(Stored(pending));
  EXPECT_TRUE(*store_->IsPinnedRoot(kept));
  // The e-mail is free again.
  EXPECT_TRUE(store_->AddUser("ada@example.org", "", TokenHash(NewToken())).ok());
}

// Instantiates every AccountsTest case for both store kinds.
VELMORA_ON_BOTH_STORES(AccountsTest);

}  // namespace
}  // namespace velmora::store
