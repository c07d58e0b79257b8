// The fake service's own upload rules, which the pin and deploy tests rely
// on: parts are checked as CARs hanging from the root, and a commit is taken
// only once the whole DAG has arrived.
#include <gtest/gtest.h>
#include <httplib.h>

#include <string>
#include <thread>
#include <vector>

#include "car/car_writer.h"
#include "codec/protobuf.h"
#include "ipfs/cid.h"
#include "tests/support/fake_service.h"

namespace velmora::testing {
namespace {

using ipfs::Cid;

// A dag-pb node linking to `links` (no data, no names).
std::string Node(const std::vector<Cid>& links) {
  // Follows the dag-pb layout: each link becomes a PBLink holding the CID bytes in field 1, and
  // that is appended to the node as field 2. With no links the node is the empty string.
  std::string node;
  for (const Cid& link : links) {
    std::string pb_link;
    codec::AppendBytesField(&pb_link, 1, link.bytes());
    codec::AppendBytesField(&node, 2, pb_link);
  }
  return node;
}

struct Block {
  Cid cid;
  std::string data;
};

// Blocks are written in the given order with nothing checked, so a test can build parts that leave
// blocks out or do not match their root.
std::string Car(const Cid& root, const std::vector<Block>& blocks) {
  std::string out;
  car::AppendHeaderSection(&out, root);
  for (const Block& b : blocks) car::AppendBlockSection(&out, b.cid, b.data);
  return out;
}

class FakeServiceUploads : public ::testing::Test {
 protected:
  // client_ is declared after service_ and is therefore built after it, which is why
  // service_.port() is already valid here.
  FakeServiceUploads() : client_("127.0.0.1", service_.port()) {
    // The token "vm_t" is the one Auth and Init send as the bearer.
    service_.AddUser({"vm_t", "u", "e", "n", ""});
    leaf1_ = {Cid::Sum(ipfs::kCodecRaw, "one"), "one"};
    leaf2_ = {Cid::Sum(ipfs::kCodecRaw, "two"), "two"};
    std::string node = Node({leaf1_.cid, leaf2_.cid});
    // The root links both leaves, so the DAG is complete only once root, leaf1 and leaf2 have all
    // arrived, in one part or across several.
    root_ = {Cid::Sum(ipfs::kCodecDagPb, node), node};
  }

  httplib::Headers Auth(const std::string& request_id) {
    return {{"Authorization", "Bearer vm_t"}, {"X-Client", "c"}, {"X-Request", request_id}};
  }
  std::string Init() {
    auto res = client_.Post("/init", {{"Authorization", "Bearer vm_t"}},
                            R"({"name":"site","root":")" + root_.cid.String() + R"("})", "application/json");
    // Strips 7 characters from the front and 2 from the end; a body such as {"id":"req-1"} (14
    // characters) gives substr(7, 5) = "req-1". A failed or non-200 answer gives "".
    return res && res->status == 200 ? res->body.substr(7, res->body.size() - 9) : "";
  }
  // Returns -1 when no answer came at all, which keeps that case apart from any HTTP status.
  int Upload(const std::string& request_id, const std::string& part, std::string* body = nullptr) {
    auto res = client_.Put("/upload", Auth(request_id), part, "application/car");
    if (!res) return -1;
    if (body) *body = res->body;
    return res->status;
  }
  int Commit(const std::string& request_id) {
    auto res = client_.Post("/commit", Auth(request_id), R"({"id":")" + request_id + R"("})", "application/json");
    return res ? res->status : -1;
  }

  FakeService service_;
  httplib::Client client_;
  Block leaf1_, leaf2_, root_;
};

// The first part lacks leaf2, so the commit is refused with 400; the second part sends the root
// again together with leaf2, which completes the DAG and lets the commit through with 202.
TEST_F(FakeServiceUploads, CommitWaitsForTheWholeDag) {
  std::string id = Init();
  ASSERT_EQ(id, "req-1");
  std::string body;
  EXPECT_EQ(Upload(id, Car(root_.cid, {root_, leaf1_}), &body), 200);
  EXPECT_EQ(body, R"({"cid":")" + root_.cid.String() + R"("})");
  EXPECT_EQ(Commit(id), 400);
  EXPECT_EQ(Upload(id, Car(root_.cid, {root_, leaf2_})), 200);
  EXPECT_TRUE(service_.Complete(id));
  EXPECT_EQ(Commit(id), 202);
  EXPECT_EQ(service_.Requests("/upload").size(), 2u);
  EXPECT_EQ(service_.Requests("/upload")[0].body, "");
  EXPECT_EQ(service_.Requests("/commit").back().status, 202);
}

// With no Init, the empty request id is tied to the root named in the part's header, and the
// commit is taken because that single part carries the whole DAG.
TEST_F(FakeServiceUploads, EmptyRequestIdTakesTheRootOfThePart) {
  EXPECT_EQ(Upload("", Car(root_.cid, {root_, leaf1_, leaf2_})), 200);
  EXPECT_EQ(Commit(""), 202);
}

TEST_F(FakeServiceUploads, BadPartsAreRefused) {
  std::string id = Init();
  Block stray{Cid::Sum(ipfs::kCodecRaw, "stray"), "stray"};
  std::string other_node = Node({leaf1_.cid});
  Block other_root{Cid::Sum(ipfs::kCodecDagPb, other_node), other_node};
  std::string truncated = Car(root_.cid, {root_, leaf1_});
  // Dropping the last byte cuts the last block section short.
  truncated.pop_back();
  // Keeps leaf1's CID but changes its data to "ONE", so the block no longer hashes to its CID.
  std::string tampered = Car(root_.cid, {root_, {leaf1_.cid, "ONE"}});
  struct Case {
    std::string name;
    std::string part;
  };
  const Case cases[] = {
      {"not a car", "hello"},
      {"truncated", truncated},
      {"block not matching its cid", tampered},
      {"root differs from init", Car(other_root.cid, {other_root, leaf1_})},
      {"root block missing", Car(root_.cid, {leaf1_})},
      {"block not hanging from the root", Car(root_.cid, {root_, stray})},
  };
  // None of the refused parts counts toward the DAG, so the request is still incomplete
  // afterwards.
  for (const Case& c : cases) EXPECT_EQ(Upload(id, c.part), 400) << c.name;
  EXPECT_FALSE(service_.Complete(id));

  // Sent without an Authorization header, so the service answers 401.
  auto anonymous = client_.Put("/upload", {{"X-Request", id}}, Car(root_.cid, {root_}), "application/car");
  ASSERT_TRUE(anonymous);
  EXPECT_EQ(anonymous->status, 401);
}

TEST_F(FakeServiceUploads, FaultsHitTheChosenUpload) {
  std::string id = Init();
  Fault fault;
  fault.status = 500;
  fault.body = "oops";
  // The fault hits only the second upload; the same part sent first and third gets 200.
  service_.SetUploadFault(2, fault);
  std::string part = Car(root_.cid, {root_, leaf1_, leaf2_});
  std::string body;
  EXPECT_EQ(Upload(id, part), 200);
  EXPECT_EQ(Upload(id, part, &body), 500);
  EXPECT_EQ(body, "oops");
  EXPECT_EQ(Upload(id, part), 200);
}

// A held answer waits for a release; a release given before the request
// arrives is kept for it.
TEST_F(FakeServiceUploads, HeldAnswersWaitForARelease) {
  Fault held;
  held.held = true;
  service_.SetFault("/init", held);
  service_.SetFault("/upload", held);
  // A release given before Init is kept, so Init's held answer goes out at once and does not block
  // the test.
  service_.Release(1);
  std::string id = Init();
  ASSERT_EQ(id, "req-1");

  int status = 0;
  std::thread upload([&] { status = Upload(id, Car(root_.cid, {root_, leaf1_, leaf2_})); });
  while (service_.Requests("/upload").empty()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  // A grace period showing that the upload stays held rather than merely being slow.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(service_.Requests("/upload")[0].status, 0) << "answered while held";
  service_.Release(1);
  // Joining before reading status keeps the read from racing with the thread's write.
  upload.join();
  EXPECT_EQ(status, 200);
  EXPECT_EQ(service_.Requests("/upload")[0].status, 200);
}

TEST_F(FakeServiceUploads, CountsUploadsInFlight) {
  Fault slow;
  // The delay keeps all three uploads open at the same time, which is what makes
  // MaxUploadsInFlight reach 3.
  slow.delay = std::chrono::milliseconds(300);
  service_.SetFault("/upload", slow);
  std::string id = Init();
  std::string part = Car(root_.cid, {root_, leaf1_, leaf2_});
  std::vector<std::thread> threads;
  for (int i = 0; i < 3; ++i) {
    threads.emplace_back([&] {
      // Each thread uses its own client, so the three requests travel on separate connections at
      // the same time.
      httplib::Client own("127.0.0.1", service_.port());
      own.Put("/upload", Auth(id), part, "application/car");
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(service_.MaxUploadsInFlight(), 3);
  // Three copies of the same complete part still leave a DAG that can be committed.
  EXPECT_EQ(Commit(id), 202);
}

}  // namespace
}  // namespace velmora::testing
