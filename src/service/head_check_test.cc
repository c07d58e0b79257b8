#include "service/head_check.h"

#include <gtest/gtest.h>

#include "service/api.h"
#include "service/site_catalog.h"
#include "store/accounts.h"
#include "store/stored_blocks.h"

namespace velmora::service {
namespace {

class HeadCheckTest : public ::testing::Test {
 protected:
  HeadCheckTest()
      : db_(std::move(store::Database::Open(":memory:").value())),
        blocks_(*db_),
        catalog_(*db_),
        gateway_(&blocks_, &catalog_, "localhost"),
        check_(gateway_, *db_) {
    token_ = *store::AddUser(*db_, "ann@example.com", "Ann");
  }

  // The answer's status, 0 when the head passes.
  int Check(const std::string& method, const std::string& host, const std::string& target, std::uint64_t length,
            const std::string& token) {
    server::Request head;
    head.method = method;
    head.host = host;
    head.target = target;
    head.path = target.substr(0, target.find('?'));
    head.headers = {{"Host", host}};
    if (!token.empty()) head.headers.emplace_back("Authorization", "Bearer " + token);
    head.content_length = length;
    std::optional<server::Response> answer = check_(head);
    return answer ? answer->status : 0;
  }

  std::unique_ptr<store::Database> db_;
  store::StoredBlocks blocks_;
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
  // Twice: the second time, the valid token is the one remembered.
  for (int round = 0; round < 2; ++round) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      EXPECT_EQ(Check(c.method, c.host, c.target, c.length, c.token == "TOKEN" ? token_ : c.token), c.status);
    }
  }
}

}  // namespace
}  // namespace velmora::service
