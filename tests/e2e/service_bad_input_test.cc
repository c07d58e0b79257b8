// velmora-service's answers to bad requests, sent as plain HTTP: each a
// 4xx with a JSON message, and nothing stored.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <optional>

#include "ipfs/cid.h"
#include "ipfs/dag_pb.h"
#include "ipfs/unixfs.h"
#include "tests/e2e/service_fixture.h"
#include "tests/e2e/upload_parts.h"

namespace velmora::testing {
namespace {

using ipfs::Cid;

// The largest block the service takes: the IPFS network's own limit.
constexpr std::size_t kMaxBlock = 2u << 20;

// Fixture for bad-input tests: on top of RealServiceTest it adds a second user with his own site,
// a one-file directory DAG, and an open upload request for each user, all made before any test
// body runs.
class BadInputTest : public RealServiceTest {
 protected:
  // Order matters: root_ must be computed before the two Init calls, which send root_.String() as
  // the upload's root. The DAG is a raw leaf "hello" linked as a.txt (size 5) from a dag-pb
  // directory node whose CID is root_.
  explicit BadInputTest(StoreKind kind = StoreKind::kSqlite) : RealServiceTest(kind) {
    // Bob's token, later used to open bobs_request_ and to check that one user's requests and pins
    // are not visible to another.
    bob_token_ = Admin({"user", "add", "bob@example.com"});
    bobs_site_ = Admin({"site", "add", "bob@example.com", "bobs"});
    leaf_ = Cid::Sum(ipfs::kCodecRaw, "hello");
    node_ = ipfs::EncodeDagPb({{leaf_, "a.txt", 5}}, ipfs::DirectoryData());
    root_ = Cid::Sum(ipfs::kCodecDagPb, node_);
    request_ = Init(token_);
    bobs_request_ = Init(bob_token_);
  }

  // A fresh client per call, so no connection state is carried from one request to the next; the
  // 30 s read timeout leaves room for the 2 MiB bodies sent below.
  httplib::Client Client() const {
    httplib::Client client(service_->url());
    client.set_read_timeout(30);
    return client;
  }

  // Opens an upload of root_ under the name "dir" for `token` and returns its request id, or "" if
  // the request failed or the answer had no id. Failure also records a non-fatal expectation
  // failure, so the constructor still finishes.
  std::string Init(const std::string& token) {
    auto res = Client().Post("/init", {{"Authorization", "Bearer " + token}},
                             R"({"name":"dir","root":")" + root_.String() + R"("})", "application/json");
    EXPECT_TRUE(res && res->status == 200);
    return res ? nlohmann::json::parse(res->body).value("id", "") : "";
  }

  // One request with optional credentials: an empty token sends no Authorization header. A nullopt
  // request sends no X-Request header, while an empty string still sends the header with an empty
  // value; the two "missing request id" cases depend on this. Any method other than GET or PUT
  // goes out as POST.
  httplib::Result Send(const std::string& method, const std::string& path, const std::string& token,
                       const std::optional<std::string>& request, const std::string& body,
                       const std::string& type = "application/json") {
    httplib::Headers headers;
    if (!token.empty()) headers.emplace("Authorization", "Bearer " + token);
    if (request) headers.emplace("X-Request", *request);
    httplib::Client client = Client();
    if (method == "GET") return client.Get(path.c_str(), headers);
    if (method == "PUT") return client.Put(path.c_str(), headers, body, type.c_str());
    return client.Post(path.c_str(), headers, body, type.c_str());
  }

  // Summarises the store as "blocks pins deploys", e.g. "2 1 0" after one committed two-block pin
  // and no deploy. Deploys are counted as history entries summed over every listed site.
  std::string Counts() {
    StoreBeside stored = Stored();
    std::size_t deploys = 0;
    for (const store::Site& site : StoreBeside::Ok(stored->ListSites())) deploys += stored.History(site.name).size();
    return std::to_string(StoreBeside::Ok(stored->Stats()).blocks) + " " + std::to_string(stored.AllPins().size()) +
           " " + std::to_string(deploys);
  }

  // bobs_site_ is the id Admin returned for the site "bobs"; node_ is the encoded bytes of the
  // directory node.
  std::string bob_token_, bobs_site_, node_, request_, bobs_request_;
  Cid leaf_, root_;
};

// What is refused before the store is asked, and what the store refuses.
class ServiceBadInput : public OnBothStores<BadInputTest> {};
// Instantiates ServiceBadInput so that each of its TEST_P cases runs once per store kind.
VELMORA_SERVICE_ON_BOTH_STORES(ServiceBadInput);
// What is answered from the request alone.
using ServiceBadInputOnSqlite = BadInputTest;

// All cases run in order against one service and share request_. None may store anything, because
// the check after the loop expects an empty store.
TEST_P(ServiceBadInput, EachIsA4xxWithAMessageAndNothingIsStored) {
  // A CAR holding the complete DAG (root node plus leaf). Each upload case that is meant to fail
  // for another reason sends this, so the refusal comes from the reason under test alone.
  const std::string whole = Car(root_, {{root_, node_}, {leaf_, "hello"}});
  const Cid elsewhere = Cid::Sum(ipfs::kCodecRaw, "elsewhere");
  const std::string blog = Admin({"site", "add", "ann@example.com", "blog"});
  // One byte past the block limit; big is its raw CID, so the CAR in the last case is well formed
  // apart from size.
  const std::string big_block(kMaxBlock + 1, 'b');
  const Cid big = Cid::Sum(ipfs::kCodecRaw, big_block);
  // One request and the answer it must get: the exact status and the text of the "error" field.
  struct Case {
    const char* what;
    std::string method, path, token;
    std::optional<std::string> request;
    std::string body;
    int status;
    std::string error;
  } cases[] = {
      {"no token", "GET", "/site/get", "", std::nullopt, "", 401, "unauthorized"},
      {"wrong token", "GET", "/site/get", token_ + "x", std::nullopt, "", 401, "unauthorized"},
      {"unknown token at verify", "POST", "/token/verify", "", std::nullopt, R"({"token":"vm_nope"})", 401,
       "invalid token"},
      {"malformed JSON at verify", "POST", "/token/verify", "", std::nullopt, R"({"token":)", 400,
       "the body must be a JSON object"},
      {"token not a string", "POST", "/token/verify", "", std::nullopt, R"({"token":5})", 400,
       "\"token\" must be a string"},
      {"another user's site at verify", "POST", "/site/verify", token_, std::nullopt, R"({"site":"bobs"})", 403,
       "site not found"},
      {"another user's site at set", "POST", "/site/set", token_, std::nullopt,
       R"({"id":")" + bobs_site_ + R"(","site":"bobs","public":"public","spa":false,"version":0,"cid":")" +
           root_.String() + R"("})",
       403, "site not found"},
      {"a root not pinned at set", "POST", "/site/set", token_, std::nullopt,
       R"({"id":")" + blog + R"(","site":"blog","public":"public","spa":false,"version":0,"cid":")" +
           root_.String() + R"("})",
       409, "root is not a committed pin of this user"},
      {"malformed JSON at set", "POST", "/site/set", token_, std::nullopt, "[1,2", 400,
       "the body must be a JSON object"},
      {"malformed JSON at init", "POST", "/init", token_, std::nullopt, "name=x", 400,
       "the body must be a JSON object"},
      {"a root that is no CID at init", "POST", "/init", token_, std::nullopt, R"({"name":"x","root":"bafy"})", 400,
       "invalid root cid"},
      {"an empty request id", "PUT", "/upload", token_, "", whole, 400, "missing request id"},
      {"no request id", "PUT", "/upload", token_, std::nullopt, whole, 400, "missing request id"},
      {"an unknown request id", "PUT", "/upload", token_, "r_unknown", whole, 400, "unknown request id"},
      {"another user's request id", "PUT", "/upload", token_, bobs_request_, whole, 400, "unknown request id"},
      {"a block whose bytes do not match", "PUT", "/upload", token_, request_,
       Car(root_, {{root_, node_}, {leaf_, "hellO"}}), 400,
       "invalid car: mismatch in content integrity, name: " + leaf_.String() + ", data: " +
           Cid::Sum(ipfs::kCodecRaw, "hellO").String()},
      {"a truncated CAR", "PUT", "/upload", token_, request_, whole.substr(0, whole.size() - 2), 400,
       "invalid car: unexpected EOF"},
      {"a CAR rooted elsewhere", "PUT", "/upload", token_, request_, Car(elsewhere, {{elsewhere, "elsewhere"}}),
       400, "car root " + elsewhere.String() + " is not the request's root"},
      {"an empty part", "PUT", "/upload", token_, request_, "", 400, "invalid car: EOF"},
      {"a commit of an unknown id", "POST", "/commit", token_, std::nullopt, R"({"id":"r_unknown"})", 400,
       "unknown request id"},
      {"a commit of another user's id", "POST", "/commit", token_, std::nullopt,
       R"({"id":")" + bobs_request_ + R"("})", 400, "unknown request id"},
      {"a commit with an empty id", "POST", "/commit", token_, std::nullopt, R"({"id":""})", 400,
       "missing request id"},
      {"a JSON body over its cap", "POST", "/init", token_, std::nullopt, std::string(2 << 20, ' '), 413,
       "request body too large"},
      {"a pin name over 1024 bytes", "POST", "/init", token_, std::nullopt,
       R"({"name":")" + std::string(1025, 'n') + R"(","root":")" + root_.String() + R"("})", 400,
       "pin name too long (at most 1024 bytes)"},
      {"a project record over 64 KiB", "POST", "/site/set", token_, std::nullopt,
       R"({"id":")" + blog + R"(","site":"blog","notes":")" + std::string(64 << 10, 'p') + R"(","cid":")" +
           root_.String() + R"("})",
       400, "project record too large (at most 65536 bytes)"},
      {"a block over 2 MiB", "PUT", "/upload", token_, request_, Car(root_, {{root_, node_}, {big, big_block}}), 400,
       "block " + big.String() + " is larger than 2097152 bytes"},
  };
  // The content type follows the path: CAR for /upload, JSON for every other path.
  for (const Case& c : cases) {
    httplib::Result res = Send(c.method, c.path, c.token, c.request, c.body,
                               c.path == "/upload" ? "application/car" : "application/json");
    ASSERT_TRUE(res) << c.what;
    EXPECT_EQ(res->status, c.status) << c.what;
    // The body must equal nlohmann's compact dump of {"error": ...} byte for byte, so spacing and
    // escaping must match as well as the text.
    EXPECT_EQ(res->body, (nlohmann::json{{"error", c.error}}).dump()) << c.what;
  }
  // Nothing was kept by any case, and no site, including bobs and blog, points at a root.
  EXPECT_EQ(Counts(), "0 0 0");
  for (const store::Site& site : StoreBeside::Ok(Stored()->ListSites())) EXPECT_EQ(site.root, "") << site.name;
}

// A part announced over the cap is refused before its body is read. The
// request goes out by hand, headers only: a client that sends the whole body
// may meet the connection closed under it, depending on who is faster.
TEST_F(ServiceBadInputOnSqlite, APartOverTheCapIs413) {
  // A raw TCP socket to the service on loopback, so only the headers are sent and the body never
  // is.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(service_->port()));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  const std::string head = "PUT /upload HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + token_ +
                           "\r\nX-Request: " + request_ + "\r\nContent-Type: application/car\r\nContent-Length: " +
                           std::to_string((64u << 20) + 1) + "\r\n\r\n";
  // MSG_NOSIGNAL keeps the process from being killed by SIGPIPE if the service has already closed
  // the connection.
  ASSERT_EQ(::send(fd, head.data(), head.size(), MSG_NOSIGNAL), static_cast<ssize_t>(head.size()));
  std::string answer;
  char buffer[4096];
  // Reads until the service closes the connection or recv fails. The test therefore relies on the
  // service closing after the 413; otherwise the loop would block.
  for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, static_cast<std::size_t>(n));
  ::close(fd);
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 413 ")) << answer;
  // The JSON error must be the last thing on the wire, right after the blank line that ends the
  // headers.
  EXPECT_TRUE(answer.ends_with("\r\n\r\n" R"({"error":"request body too large"})")) << answer;
  EXPECT_EQ(Counts(), "0 0 0");
}

TEST_P(ServiceBadInput, ACommitOfAnIncompleteDagIs409AndNamesTheMissingBlock) {
  // A CAR with only the root node: the upload accepts it, but the leaf is still missing.
  httplib::Result part = Send("PUT", "/upload", token_, request_, Car(root_, {{root_, node_}}), "application/car");
  ASSERT_TRUE(part);
  EXPECT_EQ(part->status, 200);
  httplib::Result commit = Send("POST", "/commit", token_, std::nullopt, R"({"id":")" + request_ + R"("})");
  ASSERT_TRUE(commit);
  EXPECT_EQ(commit->status, 409);
  EXPECT_EQ(commit->body, R"({"error":"incomplete dag","missing":")" + leaf_.String() + R"("})");
  // The root node is stored as one block, with no pin and no deploy yet.
  EXPECT_EQ(Counts(), "1 0 0");

  // The rest arrives, with a block the DAG does not reach; the commit goes
  // through (that block is not kept), and again as the first did (velmora
  // retries a commit whose answer was lost). A part after the commit is refused.
  const Cid stray = Cid::Sum(ipfs::kCodecRaw, "stray");
  // Sending the root node again alongside the leaf and the stray block is accepted; the part is
  // answered with the request's root CID.
  part = Send("PUT", "/upload", token_, request_, Car(root_, {{root_, node_}, {leaf_, "hello"}, {stray, "stray"}}),
              "application/car");
  ASSERT_TRUE(part);
  EXPECT_EQ(part->status, 200);
  EXPECT_EQ(part->body, R"({"cid":")" + root_.String() + R"("})");
  // Two commits of the same id, both 202 with "{}": a repeated commit is answered as the first
  // was.
  for (int i = 0; i < 2; ++i) {
    commit = Send("POST", "/commit", token_, std::nullopt, R"({"id":")" + request_ + R"("})");
    ASSERT_TRUE(commit);
    EXPECT_EQ(commit->status, 202);
    EXPECT_EQ(commit->body, "{}");
  }
  part = Send("PUT", "/upload", token_, request_, Car(root_, {{root_, node_}}), "application/car");
  ASSERT_TRUE(part);
  EXPECT_EQ(part->status, 409);
  EXPECT_EQ(part->body, R"({"error":"request already committed"})");
  // Two blocks (root and leaf), so the stray block was not kept; one pin, no deploy.
  EXPECT_EQ(Counts(), "2 1 0");
  // Bob's request for the same root is not Ann's pin, and Ann's pin is not
  // his: her blocks are missing for his commit until he sends them himself.
  EXPECT_EQ(Stored().Pins("bob@example.com").size(), 0u);
  // Bob sends only the root node. The leaf is already stored under Ann's pin, yet his commit still
  // reports it missing, so completeness is judged per request and not from shared blocks.
  part = Send("PUT", "/upload", bob_token_, bobs_request_, Car(root_, {{root_, node_}}), "application/car");
  ASSERT_TRUE(part);
  EXPECT_EQ(part->status, 200);
  commit = Send("POST", "/commit", bob_token_, std::nullopt, R"({"id":")" + bobs_request_ + R"("})");
  ASSERT_TRUE(commit);
  EXPECT_EQ(commit->status, 409);
  EXPECT_EQ(commit->body, R"({"error":"incomplete dag","missing":")" + leaf_.String() + R"("})");
}

// The limits let through what they name: a pin name of 1024 bytes, a
// block of 2 MiB.
TEST_P(ServiceBadInput, ANameOrBlockAtItsLimitIsTaken) {
  // Exactly kMaxBlock bytes. Its raw CID serves as the root, so the DAG is this single block.
  const std::string block(kMaxBlock, 'b');
  const Cid root = Cid::Sum(ipfs::kCodecRaw, block);
  // A name of exactly 1024 bytes, the largest the service accepts.
  httplib::Result init = Send("POST", "/init", token_, std::nullopt,
                              R"({"name":")" + std::string(1024, 'n') + R"(","root":")" + root.String() + R"("})");
  ASSERT_TRUE(init);
  ASSERT_EQ(init->status, 200);
  // The request id for this upload, taken from the /init answer; "" if the answer had none.
  const std::string id = nlohmann::json::parse(init->body).value("id", "");
  httplib::Result part = Send("PUT", "/upload", token_, id, Car(root, {{root, block}}), "application/car");
  ASSERT_TRUE(part);
  EXPECT_EQ(part->status, 200);
  httplib::Result commit = Send("POST", "/commit", token_, std::nullopt, R"({"id":")" + id + R"("})");
  ASSERT_TRUE(commit);
  EXPECT_EQ(commit->status, 202);
}

// Uses Client() directly rather than Send, which would turn these methods into POST.
TEST_F(ServiceBadInputOnSqlite, WrongMethodsAndPaths) {
  httplib::Result res = Client().Get("/upload", {{"Authorization", "Bearer " + token_}});
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 405);
  // A 405 from /upload names PUT as its only allowed method.
  EXPECT_EQ(res->get_header_value("Allow"), "PUT");
  res = Client().Get("/nothing");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 404);
  EXPECT_EQ(res->body, R"({"error":"not found"})");
}

}  // namespace
}  // namespace velmora::testing
