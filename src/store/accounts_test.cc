#include "store/accounts.h"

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
  base::Result<std::string> token = AddUser(*db_, "ada@example.org", "Ada");
  ASSERT_TRUE(token.ok());
  EXPECT_EQ(Query("SELECT count(*) FROM tokens"), "1");
  EXPECT_EQ(Query("SELECT length(hash) FROM tokens"), "32");
  EXPECT_EQ(Query("SELECT count(*) FROM tokens WHERE instr(hash, CAST('" + *token + "' AS BLOB)) > 0"), "0");
  // Nor is the token anywhere in the database's files.
  db_.reset();
  std::string bytes = ReadFile(file()) + ReadFile(file().string() + "-wal");
  EXPECT_EQ(bytes.find(*token), std::string::npos);
  EXPECT_EQ(bytes.find(token->substr(3)), std::string::npos);
}

TEST_F(AccountsTest, EveryTokenOfAUserFindsThatUserAndNoOtherTokenDoes) {
  base::Result<std::string> first = AddUser(*db_, "ada@example.org", "");
  base::Result<std::string> second = AddToken(*db_, "ada@example.org");
  base::Result<std::string> other = AddUser(*db_, "bob@example.org", "Bob");
  ASSERT_TRUE(first.ok() && second.ok() && other.ok());
  for (const std::string& token : {*first, *second}) {
    base::Result<User> user = UserByToken(*db_, token);
    ASSERT_TRUE(user.ok());
    EXPECT_EQ(user->email, "ada@example.org");
    EXPECT_EQ(user->name, "ada");
  }
  EXPECT_EQ(UserByToken(*db_, *other)->email, "bob@example.org");
  for (const std::string& wrong : {std::string(), std::string("vm_"), first->substr(0, first->size() - 1),
                                   *first + "x", NewToken()}) {
    base::Result<User> user = UserByToken(*db_, wrong);
    ASSERT_FALSE(user.ok()) << wrong;
    EXPECT_EQ(user.error().message(), kUnknownToken);
  }
}

TEST_F(AccountsTest, RefusesBadEmailsTakenEmailsAndUnknownUsers) {
  ASSERT_TRUE(AddUser(*db_, "ada@example.org", "").ok());
  struct Case {
    std::string email;
    const char* error;
  } cases[] = {
      {"ada@example.org", kUserExists}, {"", kBadEmail}, {"ada", kBadEmail},
      {"@example.org", kBadEmail},      {"ada@", kBadEmail}, {"a da@example.org", kBadEmail},
  };
  for (const Case& c : cases) {
    base::Result<std::string> token = AddUser(*db_, c.email, "");
    ASSERT_FALSE(token.ok()) << c.email;
    EXPECT_EQ(token.error().message(), c.error) << c.email;
  }
  EXPECT_EQ(Query("SELECT count(*) FROM users"), "1");
  EXPECT_EQ(Query("SELECT count(*) FROM tokens"), "1");
  base::Result<std::string> token = AddToken(*db_, "nobody@example.org");
  ASSERT_FALSE(token.ok());
  EXPECT_EQ(token.error().message(), kUnknownUser);
}

TEST_F(AccountsTest, ListsUsersByEmail) {
  ASSERT_TRUE(AddUser(*db_, "zed@example.org", "Zed").ok());
  ASSERT_TRUE(AddUser(*db_, "ada@example.org", "Ada").ok());
  base::Result<std::vector<User>> users = ListUsers(*db_);
  ASSERT_TRUE(users.ok());
  ASSERT_EQ(users->size(), 2u);
  EXPECT_EQ((*users)[0].email, "ada@example.org");
  EXPECT_EQ((*users)[1].name, "Zed");
  EXPECT_NE((*users)[0].uid, (*users)[1].uid);
}

TEST(SecretsTest, SameHashComparesWholeValues) {
  EXPECT_TRUE(SameHash(TokenHash("a"), TokenHash("a")));
  EXPECT_FALSE(SameHash(TokenHash("a"), TokenHash("b")));
  EXPECT_FALSE(SameHash("abc", "ab"));
  EXPECT_TRUE(SameHash("", ""));
}

}  // namespace
}  // namespace velmora::store
