#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>

#include "store/secrets.h"
#include "store/store_test_fixture.h"

namespace velmora::store {
namespace {

using AccountsTest = StoreTest;

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_F(AccountsTest, TokensHaveThePromptsFormAndDiffer) {
  const std::regex form("vm_[A-Za-z0-9]{22}");
  std::string first = NewToken();
  EXPECT_TRUE(std::regex_match(first, form)) << first;
  EXPECT_NE(first, NewToken());
}

TEST_F(AccountsTest, OnlyTheHashOfATokenIsStored) {
  const std::string token = NewToken();
  ASSERT_TRUE(store_->AddUser("ada@example.org", "Ada", TokenHash(token)).ok());
  EXPECT_EQ(store_->UserByTokenHash(TokenHash(token))->email, "ada@example.org");
  // The token is nowhere in the database's files.
  store_.reset();
  std::string bytes = ReadFile(file()) + ReadFile(file().string() + "-wal");
  EXPECT_EQ(bytes.find(token), std::string::npos);
  EXPECT_EQ(bytes.find(token.substr(3)), std::string::npos);
  EXPECT_NE(bytes.find(TokenHash(token)), std::string::npos);
}

TEST_F(AccountsTest, EveryTokenOfAUserFindsThatUserAndNoOtherTokenDoes) {
  const std::string first = NewToken(), second = NewToken(), other = NewToken();
  ASSERT_TRUE(store_->AddUser("ada@example.org", "ada", TokenHash(first)).ok());
  ASSERT_TRUE(store_->AddToken("ada@example.org", TokenHash(second)).ok());
  ASSERT_TRUE(store_->AddUser("bob@example.org", "Bob", TokenHash(other)).ok());
  for (const std::string& token : {first, second}) {
    base::Result<User> user = store_->UserByTokenHash(TokenHash(token));
    ASSERT_TRUE(user.ok());
    EXPECT_EQ(user->email, "ada@example.org");
    EXPECT_EQ(user->name, "ada");
  }
  EXPECT_EQ(store_->UserByTokenHash(TokenHash(other))->email, "bob@example.org");
  // Other tokens, and a hash cut short.
  std::vector<std::string> wrong_hashes = {TokenHash(first).substr(1), ""};
  for (const std::string& wrong : {std::string(), std::string("vm_"), first.substr(0, first.size() - 1),
                                   first + "x", NewToken()}) {
    wrong_hashes.push_back(TokenHash(wrong));
  }
  for (const std::string& hash : wrong_hashes) {
    base::Result<User> user = store_->UserByTokenHash(hash);
    ASSERT_FALSE(user.ok());
    EXPECT_EQ(user.error().message(), kUnknownToken);
  }
}

TEST_F(AccountsTest, RefusesATakenEmailAndUnknownUsers) {
  ASSERT_TRUE(store_->AddUser("ada@example.org", "", TokenHash(NewToken())).ok());
  base::Status again = store_->AddUser("ada@example.org", "", TokenHash(NewToken()));
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().message(), kUserExists);
  EXPECT_EQ(store_->ListUsers()->size(), 1u);
  for (base::Status status : {store_->AddToken("nobody@example.org", TokenHash(NewToken())),
                              base::Status(store_->FindUser("nobody@example.org").error())}) {
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().message(), kUnknownUser);
  }
}

TEST_F(AccountsTest, ListsUsersByEmail) {
  ASSERT_TRUE(store_->AddUser("zed@example.org", "Zed", TokenHash(NewToken())).ok());
  ASSERT_TRUE(store_->AddUser("ada@example.org", "Ada", TokenHash(NewToken())).ok());
  base::Result<std::vector<User>> users = store_->ListUsers();
  ASSERT_TRUE(users.ok());
  ASSERT_EQ(users->size(), 2u);
  EXPECT_EQ((*users)[0].email, "ada@example.org");
  EXPECT_EQ((*users)[1].name, "Zed");
  EXPECT_NE((*users)[0].uid, (*users)[1].uid);
  EXPECT_EQ(store_->FindUser("zed@example.org")->uid, (*users)[1].uid);
}

TEST(SecretsTest, SameHashComparesWholeValues) {
  EXPECT_TRUE(SameHash(TokenHash("a"), TokenHash("a")));
  EXPECT_FALSE(SameHash(TokenHash("a"), TokenHash("b")));
  EXPECT_FALSE(SameHash("abc", "ab"));
  EXPECT_TRUE(SameHash("", ""));
}

}  // namespace
}  // namespace velmora::store
