// Passing troubles of the upload as the user meets them, against the fake
// service: a part answered 408, 429 or 5xx, cut off, or left without an
// answer (a stall) is sent again after about 1, 2 and 4 s, each retry said
// in one line on standard error, and the pin completes with standard output
// unchanged; four failed attempts or one final failure end the upload as
// before; parts waiting to be sent again keep their slots. Any request that
// stalls fails with the stall's reason.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <future>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tests/e2e/pin_helpers.h"
#include "tests/e2e/sites_fixture.h"

namespace velmora::testing {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using std::chrono::steady_clock;

constexpr std::uint64_t kOnePart = 1 * kMiB;
// 264 leaves of 256 KiB: seven parts.
constexpr std::uint64_t kSevenParts = 66 * kMiB;

const std::string k503 = "unexpected response status: 503";

class UploadRetryTest : public SitesTest {
 protected:
  UploadRetryTest() {
    LogIn();
    WriteNoise(work_.path() / "one.bin", kOnePart);
  }

  // Sends later requests to a fake of their own, which numbers uploads from 1.
  FakeService& FreshService() {
    own_ = std::make_unique<FakeService>();
    own_->AddUser({.token = kToken, .uid = "u1", .email = "", .display_name = "", .access_token = ""});
    env_["VELMORA_UPLOAD_URL"] = own_->url();
    return *own_;
  }

  std::unique_ptr<FakeService> own_;
};

// One part meets passing troubles and then goes through: the same part each
// time, each attempt after the wait its note announced, one commit.
TEST_F(UploadRetryTest, PassingTroublesAreRetriedAndThePinCompletes) {
  Fault retry_after_1 = Answering(429, "");
  retry_after_1.headers = {{"Retry-After", "1"}};
  struct Case {
    std::string name;
    std::vector<Fault> faults;  // of the first uploads
    std::string stall_seconds;  // "" leaves the limit alone
    std::vector<Note> notes;    // reasons after `Put "<upload url>": ` when transport_reason
    bool transport_reason;
  };
  const std::vector<Case> cases = {
      {"503 twice", {Answering(503), Answering(503)}, "", {{1, 1, k503}, {1, 1, k503}}, false},
      // Retry-After is honoured: 1 s where 2 s would be the wait.
      {"503, then 429 with Retry-After: 1", {Answering(503), retry_after_1}, "",
       {{1, 1, k503}, {1, 1, "unexpected response status: 429", 1}}, false},
      {"connection cut", {Dropped()}, "", {{1, 1, ""}}, true},
      // 3 s, not less: on a busy machine the fake may take a while to answer
      // the attempt after the stall, which must not count as a second stall.
      {"stalled", {Held()}, "3", {{1, 1, "stalled: no data for 3 s"}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeService& service = FreshService();
    for (std::size_t i = 0; i < c.faults.size(); ++i) service.SetUploadFault(static_cast<int>(i) + 1, c.faults[i]);
    if (!c.stall_seconds.empty()) env_["VELMORA_STALL_SECONDS"] = c.stall_seconds;

    RunResult r = Velmora({"pin", "one.bin"});
    env_.erase("VELMORA_STALL_SECONDS");

    EXPECT_EQ(r.out, PinOutput(RootCid(r.out), kUploaded));
    EXPECT_EQ(r.status, 0);
    std::vector<Note> notes = c.notes;
    if (c.transport_reason) {
      for (Note& n : notes) n.reason = "Put \"" + service.url() + "/upload\": " + n.reason;
    }
    ExpectNotes(r.err, notes);

    std::vector<LoggedRequest> uploads = service.Requests("/upload");
    ASSERT_EQ(uploads.size(), c.faults.size() + 1);
    for (const LoggedRequest& upload : uploads) EXPECT_EQ(upload.body_hash, uploads[0].body_hash);
    EXPECT_EQ(uploads.back().status, 200);
    // Each attempt came no sooner than its wait allows: a stall only after
    // the limit, a Retry-After after its seconds, else after 0.8 of 1, 2, 4 s.
    for (std::size_t i = 0; i + 1 < uploads.size(); ++i) {
      if (c.faults[i].held) {
        EXPECT_GE(uploads[i + 1].arrived - uploads[i].arrived, seconds(std::stoi(c.stall_seconds)));
      } else {
        const milliseconds least = notes[i].wait_s ? seconds(*notes[i].wait_s) : milliseconds(800 << i);
        EXPECT_GE(uploads[i + 1].arrived - uploads[i].answered, least) << "attempt " << i + 2;
      }
    }
    std::vector<LoggedRequest> commits = service.Requests("/commit");
    ASSERT_EQ(commits.size(), 1u);
    EXPECT_EQ(commits[0].status, 202);
    EXPECT_TRUE(service.Complete("req-1"));
  }
}

// A part still failing at its fourth attempt, or failing for good at once,
// ends the upload as it always has: the failure line and no commit.
TEST_F(UploadRetryTest, APartFailingForGoodEndsTheUpload) {
  struct Case {
    std::string name;
    Fault fault;  // of every upload
    std::size_t uploads;
    std::vector<Note> notes;
    std::string trouble;  // the last line, which tells why it failed
  };
  const std::vector<Case> cases = {
      {"503 four times", Answering(503), 4, {{1, 1, k503}, {1, 1, k503}, {1, 1, k503}},
       "velmora: PUT upload part 1 of 1 answered 503\n"},
      {"400 at once", Answering(400, R"({"error":"bad part"})"), 1, {},
       "velmora: PUT upload part 1 of 1 answered 400 (bad part)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeService& service = FreshService();
    service.SetFault("/upload", c.fault);
    RunResult r = Velmora({"pin", "one.bin"});
    EXPECT_EQ(r.out, PinOutput(RootCid(r.out), kUploadFailed));
    EXPECT_EQ(r.status, 1);
    ASSERT_TRUE(r.err.ends_with(c.trouble)) << r.err;
    ExpectNotes(r.err.substr(0, r.err.size() - c.trouble.size()), c.notes);
    EXPECT_EQ(service.Requests("/upload").size(), c.uploads);
    EXPECT_EQ(service.Requests("/commit").size(), 0u);
  }
}

// The first attempts of the first five parts are held until all five are
// in, then answered 503: while the five wait to be sent again, the sixth
// part is not sent. At no time are more than five parts begun and not yet
// through.
TEST_F(UploadRetryTest, AtMostFivePartsAreUnderWayWhileTheyWaitToBeSentAgain) {
  WriteNoise(work_.path() / "big.bin", kSevenParts);
  Fault held_503 = Held();
  held_503.status = 503;
  for (int n = 1; n <= 5; ++n) service_.SetUploadFault(n, held_503);

  std::future<RunResult> pin = std::async(std::launch::async, [this] { return Velmora({"pin", "big.bin"}); });
  WaitFor([this] { return service_.Requests("/upload").size() >= 5; });
  service_.Release(5);
  RunResult r = pin.get();

  EXPECT_EQ(r.out, PinOutput(RootCid(r.out), kUploaded));
  EXPECT_EQ(r.status, 0);
  // One retry for each of the five, in whatever order their answers came. A
  // retry may meet a kept-alive connection that the server closes as it is
  // reused and go once more as a transport failure; such lines are not the
  // 503s counted here.
  std::set<int> retried;
  for (const std::string& line : Lines(r.err)) {
    if (line.find(k503) == std::string::npos) continue;
    const int part = std::atoi(line.c_str() + std::string("velmora: part ").size());
    ExpectNotes(line + "\n", {{part, 7, k503}});
    retried.insert(part);
  }
  EXPECT_EQ(retried, (std::set<int>{1, 2, 3, 4, 5})) << r.err;

  // Each part from its first arrival to the answer that took it.
  std::vector<LoggedRequest> uploads = service_.Requests("/upload");
  ASSERT_GE(uploads.size(), 12u);
  std::map<std::size_t, std::pair<steady_clock::time_point, steady_clock::time_point>> spans;
  for (const LoggedRequest& upload : uploads) {
    auto [it, first] = spans.emplace(upload.body_hash, std::make_pair(upload.arrived, upload.answered));
    if (!first) it->second.second = std::max(it->second.second, upload.answered);
  }
  ASSERT_EQ(spans.size(), 7u);
  for (const auto& [hash, span] : spans) {
    int under_way = 0;
    for (const auto& [other, other_span] : spans) {
      if (other_span.first <= span.first && span.first < other_span.second) ++under_way;
    }
    EXPECT_LE(under_way, 5);
  }
  EXPECT_LE(service_.MaxUploadsInFlight(), 5);
  EXPECT_TRUE(service_.Complete("req-1"));
}

// A request of any kind that gets no answer fails once the stall limit has
// passed, with the stall's reason; like any request that got no answer, it
// is sent again, and a stall that passes costs nothing else.
TEST_F(UploadRetryTest, AnyRequestThatStallsFails) {
  env_["VELMORA_STALL_SECONDS"] = "1";
  LogIn();
  Fault held_once = Held();
  held_once.times = 1;
  service_.SetFault("/site/get", held_once);
  RunResult init = Velmora({"init"}, "1\n\nn\n");
  EXPECT_TRUE(init.err.starts_with("velmora: GET /site/get failed (Get \"" + service_.url() +
                                   "/site/get\": stalled: no data for 1 s); trying again in "))
      << init.err;
  EXPECT_EQ(init.status, 0) << init.out;

  service_.SetFault("/token/verify", Held());
  RunResult login = Velmora({"login"}, std::string(kToken) + "\n");
  const std::string stalled = "Post \"" + service_.url() + "/token/verify\": stalled: no data for 1 s";
  ExpectNoAnswerRetries(login.err, "POST /token/verify", stalled, "Error: " + stalled);
  EXPECT_EQ(login.status, 1);
}

}  // namespace
}  // namespace velmora::testing
