// The gateway tests' fixture: small sites imported into a BlockStore, a
// catalog of them, and a way to send a request and read the whole answer.
#ifndef VELMORA_GATEWAY_GATEWAY_FIXTURE_TEST_H_
#define VELMORA_GATEWAY_GATEWAY_FIXTURE_TEST_H_

#include <map>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "gateway/gateway.h"
#include "ipfs/import_test_util.h"

namespace velmora::gateway::testing {

class FakeCatalog : public Catalog {
 public:
  std::optional<SiteRoot> FindSite(const std::string& name) const override {
    auto it = sites.find(name);
    if (it == sites.end()) return std::nullopt;
    return it->second;
  }
  bool IsPinned(const ipfs::Cid& cid) const override { return pinned.count(cid) != 0; }

  std::map<std::string, SiteRoot> sites;
  std::set<ipfs::Cid> pinned;
};

struct Answer {
  int status = 0;
  Headers headers;
  std::optional<std::uint64_t> content_length;
  bool has_body = false;
  std::string body;
  std::string error;  // of the body's read

  std::string Header(std::string_view name) const {
    Response r;
    r.headers = headers;
    return r.Header(name);
  }
};

inline Answer Drain(Response response) {
  Answer answer{response.status, response.headers, response.content_length, response.body != nullptr, "", ""};
  while (response.body) {
    auto piece = response.body->Next();
    if (!piece.ok()) {
      answer.error = piece.error().message();
      break;
    }
    if (piece->empty()) break;
    answer.body += *piece;
  }
  return answer;
}

// Imports the directory `rel` of `tree` as a root the catalog holds.
inline ipfs::Cid AddRoot(const ipfs::testing::TempTree& tree, const std::string& rel, ipfs::BlockStore* store,
                         FakeCatalog* catalog) {
  auto root = ipfs::testing::ImportRoot(tree.Path(rel), store);
  EXPECT_TRUE(root.ok());
  if (!root.ok()) return {};
  catalog->pinned.insert(*root);
  return *root;
}

inline Answer Send(const Gateway& gateway, Request request) {
  auto route = gateway.Match(request);
  if (!route) return Answer{-1, {}, std::nullopt, false, "", "not the gateway's"};
  return Drain(gateway.Serve(*route, request));
}

}  // namespace velmora::gateway::testing

#endif  // VELMORA_GATEWAY_GATEWAY_FIXTURE_TEST_H_
