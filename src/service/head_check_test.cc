/*
 * Tests HeadCheck against a real SQLite store in a scratch directory. The fixture builds the
 * store, token cache, site catalog, gateway and check in declaration order and adds one user with
 * one token; Check builds a request head and reports the refused status or 0. One test runs a
 * table of heads twice, the second round through a warm cache; the other revokes a token through a
 * second store on the same file and removes the user, expecting refusal on the very next request.
 */
#include "service/head_check.h"

#include <gtest/gtest.h>

#include "service/api.h"
#include "service/site_catalog.h"
#include "store/secrets.h"
#include "store/sqlite/sqlite_store.h"
#include "tests/support/scratch_dir.h"

namespace velmora::service {
namespace {

class HeadCheckTest : public ::testing::Test {
 protected:
  // Members are built in declaration order, so dir_ exists before store_ opens its file and
  // gateway_ exists before check_ takes it.
  HeadCheckTest()
      : store_(std::move(store::sqlite::SqliteStore::Open(dir_.path() / "velmora.db").value())),
        tokens_(*store_),
        catalog_(*store_),
        gateway_(store_.get(), &catalog_, "localhost"),
        check_(gateway_, tokens_) {
    token_ = store::NewToken();
    EXPECT_TRUE(store_->AddUser("ann@example.com", "Ann", store::TokenHash(token_)).ok());
  }

  // The answer's status, 0 when the head passes.
  int Check(const std::string& method, const std::string& host, const std::string& target, std::uint64_t length,
            const std::string& token) {
    server::Request head;
    head.method = method;
    head.host = host;
    head.target = target;
    // The path is the target without its query, as a server would give it.
    head.path = target.substr(0, target.find('?'));
    head.headers = {{"Host", host}};
    if (!token.empty()) head.headers.emplace_back("Authorization", "Bearer " + token);
    // The length is always announced, so each case goes through the size check.
    head.content_length = length;
    std::optional<server::Response> answer = check_(head);
    return answer ? answer->status : 0;
  }

  velmora::testing::ScratchDir dir_;
  std::unique_ptr<store::sqlite::SqliteStore> store_;
  TokenCache tokens_;
  SiteCatalog catalog_;
  gateway::Gateway gateway_;
  HeadCheck check_;
  std::string token_;
};

TEST_F(HeadCheckTest, AnswersFromTheHeadAlone) {
  struct Case {
    const char* what;
    std::string method, host, target;
    std::uint64_t length;
    std::string token;
    int status;
  } cases[] = {
      {"a part with a valid token", "PUT", "127.0.0.1", "/upload", 10u << 20, "TOKEN", 0},
      {"a part without a token", "PUT", "127.0.0.1", "/upload", 10u << 20, "", 401},
      {"a part with an unknown token", "PUT", "127.0.0.1", "/upload", 10u << 20, "vm_unknown", 401},
      {"a part over its cap", "PUT", "127.0.0.1", "/upload", kMaxPart + 1, "TOKEN", 413},
      {"a part over its cap without a token", "PUT", "127.0.0.1", "/upload", kMaxPart + 1, "", 413},
      {"a JSON body over its cap", "POST", "127.0.0.1", "/site/set", kMaxJsonBody + 1, "TOKEN", 413},
      {"a JSON body within its cap", "POST", "127.0.0.1", "/site/set", kMaxJsonBody, "TOKEN", 0},
      {"token/verify needs no token", "POST", "127.0.0.1", "/token/verify", 100000, "", 0},
      {"the gateway's requests are its own", "POST", "blog.localhost", "/upload", kMaxPart, "", 0},
      {"the path gateway too", "PUT", "127.0.0.1", "/ipfs/bafy/x", 100000, "", 0},
  };
  // Twice: the second time, the valid token is the one the cache knows.
  for (int round = 0; round < 2; ++round) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      // "TOKEN" in the table stands for the fixture's real token, made only when the fixture runs.
      EXPECT_EQ(Check(c.method, c.host, c.target, c.length, c.token == "TOKEN" ? token_ : c.token), c.status);
    }
  }
}

// What the cache knows never outlives a revocation or the user's removal,
// also when another process of the same data directory made it.
TEST_F(HeadCheckTest, ARevokedTokenOrARemovedUserIsRefusedAtOnce) {
  const std::string second = store::NewToken();
  // A second token for the same user under the label "laptop", so revoking it leaves the first one
  // valid.
  ASSERT_TRUE(store_->AddToken("ann@example.com", store::TokenHash(second), "laptop").ok());
  ASSERT_EQ(Check("PUT", "127.0.0.1", "/upload", 100, second), 0);
  // Both lookups fill the cache before the revocation.
  ASSERT_EQ(Check("PUT", "127.0.0.1", "/upload", 100, token_), 0);
  {
    // A second store on the same database file plays another process changing the data behind the
    // cache.
    std::unique_ptr<store::sqlite::SqliteStore> other =
        std::move(store::sqlite::SqliteStore::Open(dir_.path() / "velmora.db").value());
    ASSERT_TRUE(other->RevokeToken("ann@example.com", "laptop").ok());
  }
  EXPECT_EQ(Check("PUT", "127.0.0.1", "/upload", 100, second), 401);
  // Revoking one label leaves the user's other token valid.
  EXPECT_EQ(Check("PUT", "127.0.0.1", "/upload", 100, token_), 0);
  ASSERT_TRUE(store_->RemoveUser("ann@example.com").ok());
  EXPECT_EQ(Check("PUT", "127.0.0.1", "/upload", 100, token_), 401);
}

}  // namespace
}  // namespace velmora::service
