#include "cmd/put_car.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "car/splitter.h"
#include "cmd/retry_policy.h"
#include "cmd/service.h"
#include "codec/json_record.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "http/http_client.h"
#include "internal/auth/credentials.h"
#include "internal/config/paths.h"
#include "ipfs/block_store.h"
#include "ipfs/cid.h"
#include "tests/support/scratch_home.h"

namespace velmora::cmd {
namespace {

using std::chrono::milliseconds;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

constexpr const char* kNotLoggedIn = "❌ You are not logged in. Please login to continue\n";
constexpr const char* kUploading = "🚚 Uploading data...\n";
constexpr const char* kUploaded = "🚚 Uploaded to Velmora!\n";
constexpr const char* kFailed = "❌ An error occurred uploading the data\n";

std::string HeaderOf(const http::HttpRequest& r, const std::string& name, bool* present = nullptr) {
  for (const auto& [k, v] : r.headers) {
    if (k == name) {
      if (present) *present = true;
      return v;
    }
  }
  if (present) *present = false;
  return "";
}

http::HttpResponse Answer(int status, std::string body) {
  http::HttpResponse r;
  r.status = status;
  r.body = std::move(body);
  return r;
}

// The service as a script: one handler per endpoint, every request recorded,
// uploads counted while they run. Upload handlers may hold an upload until
// the test lets it go or its context is cancelled, as the real client
// aborts a transfer. It also times the retries (Timing): each wait is
// recorded and over at once, unless the test holds the waits; the jitter
// sits in the middle, so the waits are 1, 2 and 4 s exactly. Everything is
// guarded by `mu`.
class ScriptedService : public http::HttpClient {
 public:
  using Handler = std::function<base::Result<http::HttpResponse>(const http::HttpRequest&, sync::Context&)>;

  ScriptedService() {
    on_init = [](const http::HttpRequest&, sync::Context&) { return Answer(200, R"({"id":"req-1"})"); };
    on_upload = [this](const http::HttpRequest&, sync::Context&) {
      return Answer(200, R"({"cid":")" + root.String() + R"("})");
    };
    on_commit = [](const http::HttpRequest&, sync::Context&) { return Answer(202, ""); };
  }

  base::Result<http::HttpResponse> Do(const http::HttpRequest& request, sync::Context& ctx) override {
    const bool upload = request.url.ends_with("/upload");
    // As the real client: nothing is sent under a cancelled context.
    if (ctx.Cancelled()) return base::Error("context canceled");
    {
      std::lock_guard<std::mutex> lock(mu);
      requests.push_back(request);
      events.push_back((upload ? "send " : "request ") + (upload ? request.body : request.url));
      if (upload) peak_uploads = std::max(peak_uploads, ++uploads_running);
      if (upload) ++sends[request.body];
      ++running;
    }
    cv.notify_all();
    base::Result<http::HttpResponse> response = request.url.ends_with("/init")     ? on_init(request, ctx)
                                                : upload                           ? on_upload(request, ctx)
                                                                                   : on_commit(request, ctx);
    {
      std::lock_guard<std::mutex> lock(mu);
      if (upload) --uploads_running;
      --running;
    }
    cv.notify_all();
    return response;
  }

  // For an upload handler: waits until the test lets one upload go or `ctx`
  // is cancelled.
  base::Status Hold(sync::Context& ctx) {
    auto hook = ctx.OnCancel([this] {
      std::lock_guard<std::mutex> lock(mu);
      cv.notify_all();
    });
    std::unique_lock<std::mutex> lock(mu);
    cv.wait(lock, [&] { return passes > 0 || ctx.Cancelled(); });
    bool passed = passes > 0;
    if (passed) --passes;
    lock.unlock();
    ctx.RemoveOnCancel(hook);
    if (passed) return base::OkStatus();
    return base::Error("context canceled");
  }

  // How many events begin with `prefix`; the caller holds `mu` (as the
  // predicate of WaitUntil does).
  long CountLocked(const std::string& prefix) const {
    return std::count_if(events.begin(), events.end(), [&](const std::string& e) { return e.starts_with(prefix); });
  }

  // How often `part` has been sent so far.
  int SendsOf(const std::string& part) {
    std::lock_guard<std::mutex> lock(mu);
    return sends[part];
  }

  // The timing of retries, for putParts.
  RetryTiming Timing() {
    return RetryTiming{
        .wait = [this](milliseconds wait, sync::Context& ctx) { return Wait(wait, ctx); },
        .random = [] { return 0.5; },
    };
  }

  // Holds (or lets go) the waits of retries until the test lets them go or
  // their context is cancelled.
  void HoldWaits(bool hold) {
    std::lock_guard<std::mutex> lock(mu);
    hold_waits = hold;
    cv.notify_all();
  }

  void Pass(int n) {
    std::lock_guard<std::mutex> lock(mu);
    events.push_back("pass");
    passes += n;
    cv.notify_all();
  }

  void Event(std::string e) {
    std::lock_guard<std::mutex> lock(mu);
    events.push_back(std::move(e));
    cv.notify_all();
  }

  // Waits until `pred` holds over the recorded state.
  void WaitUntil(const std::function<bool()>& pred) {
    std::unique_lock<std::mutex> lock(mu);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(30), pred));
  }

  // Waits until no request is running (detached upload threads included).
  void Drain() {
    WaitUntil([this] { return running == 0; });
  }

  bool Wait(milliseconds wait, sync::Context& ctx) {
    auto hook = ctx.OnCancel([this] {
      std::lock_guard<std::mutex> lock(mu);
      cv.notify_all();
    });
    std::unique_lock<std::mutex> lock(mu);
    waits.push_back(wait);
    events.push_back("wait");
    cv.notify_all();
    cv.wait(lock, [&] { return !hold_waits || ctx.Cancelled(); });
    lock.unlock();
    ctx.RemoveOnCancel(hook);
    return !ctx.Cancelled();
  }

  std::vector<std::string> Paths() {
    std::lock_guard<std::mutex> lock(mu);
    std::vector<std::string> paths;
    for (const auto& r : requests) paths.push_back(r.url.substr(r.url.rfind('/')));
    return paths;
  }

  ipfs::Cid root = ipfs::Cid::Sum(ipfs::kCodecRaw, "the root");
  Handler on_init, on_upload, on_commit;

  std::mutex mu;
  std::condition_variable cv;
  std::vector<http::HttpRequest> requests;
  std::vector<std::string> events;
  int uploads_running = 0;
  int peak_uploads = 0;
  int running = 0;
  int passes = 0;
  std::map<std::string, int> sends;  // uploads of each part
  std::vector<milliseconds> waits;   // the waits of retries, in order
  bool hold_waits = false;
};

// Parts "part-1" .. "part-<n>", each cut recorded as an event of `service`.
NextPart Parts(ScriptedService& service, int n) {
  auto cut = std::make_shared<int>(0);
  return [&service, cut, n]() -> base::Result<std::optional<std::string>> {
    if (*cut == n) return std::optional<std::string>();
    std::string part = "part-" + std::to_string(++*cut);
    service.Event("cut " + part);
    return std::optional<std::string>(part);
  };
}

// putParts of `parts` parts through `service`, which also times the retries.
PinResult PutParts(const sync::ContextPtr& ctx, const NextPart& next, ScriptedService& service, int parts) {
  return putParts(ctx, next, "site", service.root, {.parts = static_cast<std::uint64_t>(parts)}, service.Timing());
}

// What putParts printed on each stream and gave back.
struct Outcome {
  std::string out;
  std::string err;
  PinResult result;
};

// PutParts with both streams captured; returns once no request runs.
Outcome CapturedPut(const sync::ContextPtr& ctx, const NextPart& next, ScriptedService& service, int parts) {
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  PinResult result = PutParts(ctx, next, service, parts);
  service.Drain();
  std::string err = ::testing::internal::GetCapturedStderr();
  return {::testing::internal::GetCapturedStdout(), std::move(err), std::move(result)};
}

[[maybe_unused]] ::testing::Environment* const kHome =
    ::testing::AddGlobalTestEnvironment(new velmora::testing::ScratchHome);

void LogIn() { auth::SaveCredentials({"uid-1", "a@example.com", "A", "token-1"}); }

void LogOut() { std::filesystem::remove(config::GetCredsPath()); }

class PutCarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LogIn();
    SetServiceHttp(&service_);
  }
  void TearDown() override {
    service_.Drain();
    SetServiceHttp(nullptr);
  }

  // n parts through service_, under a context that nothing cancels.
  Outcome Run(int n) { return CapturedPut(sync::Context::Background(), Parts(service_, n), service_, n); }

  ScriptedService service_;
};

TEST_F(PutCarTest, SinglePartGoesInitUploadCommitThenTheSuccessLine) {
  auto [out, err, result] = Run(1);
  EXPECT_EQ(out, std::string(kUploading) + kUploaded);
  EXPECT_EQ(err, "");
  EXPECT_EQ(result.root, service_.root);
  EXPECT_FALSE(result.error.has_value());
  ASSERT_THAT(service_.Paths(), ElementsAre("/init", "/upload", "/commit"));

  const auto& init = service_.requests[0];
  EXPECT_EQ(init.method, "POST");
  EXPECT_EQ(init.body, R"({"name":"site","root":")" + service_.root.String() + R"("})");
  EXPECT_EQ(HeaderOf(init, "Content-Type"), "application/json");
  const auto& upload = service_.requests[1];
  EXPECT_EQ(upload.method, "PUT");
  EXPECT_EQ(upload.body, "part-1");
  EXPECT_EQ(HeaderOf(upload, "Content-Type"), "application/car");
  EXPECT_EQ(HeaderOf(upload, "X-Request"), "req-1");
  const auto& commit = service_.requests[2];
  EXPECT_EQ(commit.method, "POST");
  EXPECT_EQ(commit.body, R"({"id":"req-1"})");
}

// Five uploads hang: the sixth part is cut and waits; the seventh is not cut
// until the sixth has a slot.
TEST_F(PutCarTest, AtMostFiveUploadsAndOnePartWaiting) {
  service_.on_upload = [this](const http::HttpRequest&, sync::Context& ctx) -> base::Result<http::HttpResponse> {
    if (base::Status held = service_.Hold(ctx); !held.ok()) return held.error();
    return Answer(200, R"({"cid":")" + service_.root.String() + R"("})");
  };
  ::testing::internal::CaptureStdout();
  auto done = std::async(std::launch::async, [this, next = Parts(service_, 7)] {
    return PutParts(sync::Context::Background(), next, service_, 7);
  });
  service_.WaitUntil([&] { return service_.CountLocked("send ") == 5 && service_.CountLocked("cut ") == 6; });
  std::this_thread::sleep_for(milliseconds(50));
  {
    std::lock_guard<std::mutex> lock(service_.mu);
    EXPECT_EQ(service_.CountLocked("cut "), 6);
    EXPECT_EQ(service_.uploads_running, 5);
  }
  service_.Pass(1);
  service_.WaitUntil([&] { return service_.CountLocked("cut ") == 7; });
  {
    std::lock_guard<std::mutex> lock(service_.mu);
    auto at = [&](const std::string& e) {
      return std::find(service_.events.begin(), service_.events.end(), e) - service_.events.begin();
    };
    EXPECT_LT(at("pass"), at("cut part-7"));
  }
  service_.WaitUntil([&] { return service_.CountLocked("send ") == 6; });
  service_.Pass(6);
  PinResult result = done.get();
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, std::string(kUploading) + kUploaded);
  EXPECT_EQ(result.root, service_.root);
  EXPECT_EQ(service_.peak_uploads, 5);
  EXPECT_EQ(service_.Paths().back(), "/commit");
}

// One part failing for good among seven, the others hanging until
// cancelled: a final failure at its first answer, a passing one after four
// attempts, each retry noted.
TEST_F(PutCarTest, OnePartFailingForGoodCancelsTheRestAndSendsNoCommit) {
  struct Case {
    const char* name;
    base::Result<http::HttpResponse> answer;
    int attempts;
    std::string reason;
    std::string trouble;  // why, told once the part has failed for good
  };
  const std::string part = "velmora: PUT upload part 3 of 7 ";
  const Case cases[] = {
      {"wrong cid", Answer(200, R"({"cid":"bafkreiwrong"})"), 1, "", part + "answered 200 for another root (bafkreiwrong)"},
      {"status 400", Answer(400, R"({"error":"block does not match its CID"})"), 1, "",
       part + "answered 400 (block does not match its CID)"},
      {"status 507", Answer(507, R"({"error":"no space"})"), 1, "",
       part + "answered 507 (no space): the service is out of space"},
      {"not json", Answer(200, "not json"), 1, "", part + "answered 200 (not json), which is not the expected JSON"},
      {"status 500", Answer(500, "oops"), 4, "unexpected response status: 500", part + "answered 500 (oops)"},
      {"transport", base::Error("connection reset"), 4, "connection reset", part + "got no answer (connection reset)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedService service;
    SetServiceHttp(&service);
    service.on_upload = [&](const http::HttpRequest& r, sync::Context& ctx) -> base::Result<http::HttpResponse> {
      if (r.body == "part-3") return c.answer;
      if (base::Status held = service.Hold(ctx); !held.ok()) return held.error();
      return Answer(200, R"({"cid":")" + service.root.String() + R"("})");
    };
    auto [out, err, result] = CapturedPut(sync::Context::Background(), Parts(service, 7), service, 7);
    EXPECT_EQ(out, std::string(kUploading) + kFailed);
    std::string notes;
    for (int attempt = 2; attempt <= c.attempts; ++attempt) {
      notes += RetryNote(PartName(3, 7), base::Error(c.reason), service.waits[attempt - 2], attempt) + "\n";
    }
    EXPECT_EQ(err, notes + c.trouble + "\n");
    EXPECT_EQ(service.sends["part-3"], c.attempts);
    EXPECT_TRUE(result.root.empty());
    ASSERT_TRUE(result.error.has_value());
    EXPECT_EQ(result.error->message(), "context canceled");
    std::vector<std::string> paths = service.Paths();
    EXPECT_EQ(std::count(paths.begin(), paths.end(), "/commit"), 0);
    EXPECT_LE(service.peak_uploads, 5);
    EXPECT_EQ(std::count(service.events.begin(), service.events.end(), "cut part-7"), 0);
    SetServiceHttp(&service_);
  }
}

// The loop looks before it cuts: once a part has failed for good, the part
// being cut is the last one.
TEST_F(PutCarTest, NoPartIsCutAfterAPartFailedForGood) {
  bool cutting_second = false;  // guarded by service_.mu
  service_.on_upload = [&](const http::HttpRequest&, sync::Context& ctx) -> base::Result<http::HttpResponse> {
    ctx.OnCancel([this] { service_.Event("cancelled"); });
    // The failure comes while the second part is being cut, however the
    // threads are scheduled (on a slow machine the loop could otherwise
    // reach its next cut only after the failure, and rightly cut nothing).
    service_.WaitUntil([&] { return cutting_second; });
    return Answer(400, "refused");
  };
  NextPart parts = Parts(service_, 7);
  int calls = 0;
  NextPart next = [&]() {
    if (++calls == 2) {
      {
        std::lock_guard<std::mutex> lock(service_.mu);
        cutting_second = true;
        service_.cv.notify_all();
      }
      service_.WaitUntil([this] {
        return std::find(service_.events.begin(), service_.events.end(), "cancelled") != service_.events.end();
      });
    }
    return parts();
  };
  auto [out, err, result] = CapturedPut(sync::Context::Background(), next, service_, 7);
  EXPECT_EQ(out, std::string(kUploading) + kFailed);
  EXPECT_EQ(err, "velmora: PUT upload part 1 of 7 answered 400 (refused)\n");
  EXPECT_THAT(service_.events, ElementsAre("request " + UploadUrl() + "/init", "cut part-1", "send part-1", "cancelled",
                                           "cut part-2"));
  EXPECT_THAT(service_.Paths(), ElementsAre("/init", "/upload"));
}

// A part answered with a passing trouble is sent again, the same bytes, after
// 1, 2 and 4 s (Retry-After when it asks for at most a minute); standard
// output is that of an upload without trouble, and each retry is one note
// on standard error.
TEST_F(PutCarTest, PassingFailuresSendThePartAgain) {
  http::HttpResponse retry_after_7 = Answer(429, "slow down");
  retry_after_7.headers = {{"Retry-After", "7"}};
  http::HttpResponse retry_after_61 = Answer(503, "later");
  retry_after_61.headers = {{"retry-after", "61"}};
  struct Case {
    const char* name;
    std::vector<base::Result<http::HttpResponse>> answers;  // the first attempts; the next one succeeds
    std::vector<milliseconds> waits;
    std::vector<std::string> reasons;  // of the retries
    bool uploaded;
    std::string trouble = "";  // told once it failed for good
  };
  const std::string s503 = "unexpected response status: 503";
  const Case cases[] = {
      {"503 twice", {Answer(503, ""), Answer(503, "")}, {milliseconds(1000), milliseconds(2000)}, {s503, s503}, true},
      {"transport", {base::Error("connection reset")}, {milliseconds(1000)}, {"connection reset"}, true},
      {"408", {Answer(408, "")}, {milliseconds(1000)}, {"unexpected response status: 408"}, true},
      {"429 Retry-After 7", {retry_after_7}, {milliseconds(7000)}, {"unexpected response status: 429"}, true},
      {"Retry-After 61 not honoured", {retry_after_61}, {milliseconds(1000)}, {s503}, true},
      {"503 four times",
       {Answer(503, ""), Answer(503, ""), Answer(503, ""), Answer(503, "")},
       {milliseconds(1000), milliseconds(2000), milliseconds(4000)},
       {s503, s503, s503},
       false,
       "velmora: PUT upload part 1 of 1 answered 503\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedService service;
    SetServiceHttp(&service);
    service.on_upload = [&](const http::HttpRequest& r, sync::Context&) -> base::Result<http::HttpResponse> {
      const int attempt = service.SendsOf(r.body);  // counted before the handler runs
      if (attempt <= static_cast<int>(c.answers.size())) return c.answers[attempt - 1];
      return Answer(200, R"({"cid":")" + service.root.String() + R"("})");
    };
    auto [out, err, result] = CapturedPut(sync::Context::Background(), Parts(service, 1), service, 1);
    std::string notes;
    for (std::size_t i = 0; i < c.waits.size(); ++i) {
      notes += RetryNote(PartName(1, 1), base::Error(c.reasons[i]), c.waits[i], static_cast<int>(i) + 2) + "\n";
    }
    EXPECT_EQ(err, notes + c.trouble);
    EXPECT_EQ(service.waits, c.waits);
    std::vector<std::string> paths = service.Paths();
    if (c.uploaded) {
      EXPECT_EQ(out, std::string(kUploading) + kUploaded);
      EXPECT_EQ(result.root, service.root);
      EXPECT_EQ(service.sends["part-1"], static_cast<int>(c.answers.size()) + 1);
      EXPECT_EQ(paths.back(), "/commit");
    } else {
      EXPECT_EQ(out, std::string(kUploading) + kFailed);
      EXPECT_TRUE(result.root.empty());
      EXPECT_EQ(service.sends["part-1"], kAttempts);
      EXPECT_EQ(std::count(paths.begin(), paths.end(), "/commit"), 0);
    }
    for (const http::HttpRequest& r : service.requests) {
      if (r.url.ends_with("/upload")) {
        EXPECT_EQ(r.body, "part-1");
      }
    }
    SetServiceHttp(&service_);
  }
}

// Five parts waiting to be sent again keep their slots: the sixth is cut and
// waits, the seventh is not cut, and nothing more is sent until the waits
// are over.
TEST_F(PutCarTest, PartsWaitingToBeSentAgainKeepTheirSlots) {
  service_.on_upload = [this](const http::HttpRequest& r, sync::Context&) -> base::Result<http::HttpResponse> {
    if (service_.SendsOf(r.body) == 1 && r.body != "part-6" && r.body != "part-7") return Answer(503, "");
    return Answer(200, R"({"cid":")" + service_.root.String() + R"("})");
  };
  service_.HoldWaits(true);
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  auto done = std::async(std::launch::async, [this, next = Parts(service_, 7)] {
    return PutParts(sync::Context::Background(), next, service_, 7);
  });
  service_.WaitUntil([&] { return service_.CountLocked("wait") == 5 && service_.CountLocked("cut ") == 6; });
  std::this_thread::sleep_for(milliseconds(50));
  {
    std::lock_guard<std::mutex> lock(service_.mu);
    EXPECT_EQ(service_.CountLocked("cut "), 6);
    EXPECT_EQ(service_.CountLocked("send "), 5);
  }
  service_.HoldWaits(false);
  PinResult result = done.get();
  service_.Drain();
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), std::string(kUploading) + kUploaded);
  EXPECT_EQ(result.root, service_.root);
  for (int part = 1; part <= 5; ++part) {
    EXPECT_NE(err.find(RetryNote(PartName(part, 7), base::Error("unexpected response status: 503"), milliseconds(1000), 2)),
              std::string::npos)
        << err;
  }
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 5);
  EXPECT_EQ(service_.Paths().back(), "/commit");
}

// A part that fails for good ends the wait of a part that was to be sent
// again: it is not sent again, and the upload fails at once.
TEST_F(PutCarTest, AFinalFailureEndsTheWaitsOfOtherParts) {
  service_.on_upload = [this](const http::HttpRequest& r, sync::Context&) -> base::Result<http::HttpResponse> {
    if (r.body == "part-1") return Answer(503, "");
    service_.WaitUntil([this] { return service_.waits.size() == 1; });
    return Answer(400, "refused");
  };
  service_.HoldWaits(true);
  auto [out, err, result] = Run(2);
  EXPECT_EQ(out, std::string(kUploading) + kFailed);
  // The part whose wait was ended says nothing more: the other failed.
  EXPECT_EQ(err, RetryNote(PartName(1, 2), base::Error("unexpected response status: 503"), milliseconds(1000), 2) +
                     "\nvelmora: PUT upload part 2 of 2 answered 400 (refused)\n");
  EXPECT_EQ(service_.sends["part-1"], 1);
  EXPECT_EQ(service_.sends["part-2"], 1);
  ASSERT_TRUE(result.error.has_value());
  EXPECT_EQ(result.error->message(), "context canceled");
}

// The caller's context is cancelled while five uploads run and the sixth
// part waits: the wait for a slot fails and nothing more is sent. (Should the
// sixth part get a slot first after all, its upload fails at once; the user
// sees the same.)
TEST_F(PutCarTest, CancelledWhileWaitingForASlot) {
  service_.on_upload = [this](const http::HttpRequest&, sync::Context&) -> base::Result<http::HttpResponse> {
    sync::Context never;  // answers only when the test says so
    if (base::Status held = service_.Hold(never); !held.ok()) return held.error();
    return Answer(200, R"({"cid":")" + service_.root.String() + R"("})");
  };
  auto caller = sync::Context::WithCancel(sync::Context::Background());
  ::testing::internal::CaptureStdout();
  auto done = std::async(std::launch::async, [this, caller, next = Parts(service_, 7)] {
    return PutParts(caller, next, service_, 7);
  });
  service_.WaitUntil([&] { return service_.CountLocked("send ") == 5 && service_.CountLocked("cut ") == 6; });
  std::this_thread::sleep_for(milliseconds(20));  // the sixth part waits for a slot
  caller->Cancel();
  service_.Pass(5);
  PinResult result = done.get();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), std::string(kUploading) + kFailed);
  EXPECT_TRUE(result.root.empty());
  ASSERT_TRUE(result.error.has_value());
  EXPECT_EQ(result.error->message(), "context canceled");
  EXPECT_THAT(service_.Paths(), ElementsAre("/init", "/upload", "/upload", "/upload", "/upload", "/upload"));
}

TEST_F(PutCarTest, InitFailurePrintsOneLineAndGoesOnWithAnEmptyRequestId) {
  std::string bad_json_error;
  {
    std::string id;
    base::Status s = codec::ReadJsonRecord("not json", {{"id", &id}});
    ASSERT_FALSE(s.ok());
    bad_json_error = s.error().message();
  }
  const std::string s503 = "answered 503";
  const std::string no_answer = "connection refused";
  struct Case {
    const char* name;
    base::Result<http::HttpResponse> answer;  // of every attempt
    std::string line;
    int attempts;
    std::string err;
  };
  const Case cases[] = {
      {"403", Answer(403, R"({"error":"already pinned"})"),
       "❌ Error: is the root CID already pinned? Or have you exceeded the maximum number of pins?\n", 1,
       "velmora: POST /init answered 403 (already pinned)\n"},
      {"200 without id", Answer(200, "{}"), "", 1, ""},
      {"503 four times", Answer(503, ""),
       "❌ Error: is the root CID already pinned? Or have you exceeded the maximum number of pins?\n", 4,
       RetryNote("POST /init", base::Error(s503), milliseconds(1000), 2) + "\n" +
           RetryNote("POST /init", base::Error(s503), milliseconds(2000), 3) + "\n" +
           RetryNote("POST /init", base::Error(s503), milliseconds(4000), 4) + "\nvelmora: POST /init answered 503\n"},
      {"transport", base::Error(no_answer), no_answer + "\n", 4,
       RetryNote("POST /init", base::Error(no_answer), milliseconds(1000), 2) + "\n" +
           RetryNote("POST /init", base::Error(no_answer), milliseconds(2000), 3) + "\n" +
           RetryNote("POST /init", base::Error(no_answer), milliseconds(4000), 4) +
           "\nvelmora: POST /init got no answer (connection refused)\n"},
      {"not json", Answer(200, "not json"), bad_json_error + "\n", 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedService service;
    SetServiceHttp(&service);
    service.on_init = [&](const http::HttpRequest&, sync::Context&) { return c.answer; };
    auto [out, err, result] = CapturedPut(sync::Context::Background(), Parts(service, 2), service, 2);
    EXPECT_EQ(out, kUploading + c.line + kUploaded);
    EXPECT_EQ(err, c.err);
    EXPECT_EQ(result.root, service.root);
    std::vector<std::string> want(c.attempts, "/init");
    for (const char* path : {"/upload", "/upload", "/commit"}) want.push_back(path);
    ASSERT_EQ(service.Paths(), want);
    for (int i : {c.attempts, c.attempts + 1}) {
      bool present = false;
      EXPECT_EQ(HeaderOf(service.requests[i], "X-Request", &present), "");
      EXPECT_TRUE(present);
    }
    EXPECT_EQ(service.requests.back().body, R"({"id":""})");
    SetServiceHttp(&service_);
  }
}

// Only a commit the service accepts (202) ends with the success line; any
// other outcome, after the retries of passing troubles, is the upload's
// failure, told on standard error.
TEST_F(PutCarTest, OnlyAnAcceptedCommitEndsWithTheSuccessLine) {
  const std::string reset = "connection reset";
  struct Case {
    const char* name;
    std::vector<base::Result<http::HttpResponse>> answers;  // of the attempts in turn, the last repeated
    std::string lines;
    std::string err;
    int commits;
  };
  const Case cases[] = {
      {"202", {Answer(202, "")}, kUploaded, "", 1},
      {"503, then 202", {Answer(503, "busy"), Answer(202, "")}, kUploaded,
       RetryNote("POST /commit", base::Error("answered 503"), milliseconds(1000), 2) + "\n", 2},
      {"200", {Answer(200, "{}")}, "❌ Server rejected the upload\n", "velmora: POST /commit answered 200\n", 1},
      {"409", {Answer(409, R"({"error":"incomplete dag","missing":"bafy"})")}, "❌ Server rejected the upload\n",
       "velmora: POST /commit answered 409 (incomplete dag)\n", 1},
      {"507", {Answer(507, R"({"error":"storage full"})")}, "❌ Server rejected the upload\n",
       "velmora: POST /commit answered 507 (storage full): the service is out of space\n", 1},
      {"transport", {base::Error(reset)}, "❌ Could not finalize the upload\nconnection reset\n",
       RetryNote("POST /commit", base::Error(reset), milliseconds(1000), 2) + "\n" +
           RetryNote("POST /commit", base::Error(reset), milliseconds(2000), 3) + "\n" +
           RetryNote("POST /commit", base::Error(reset), milliseconds(4000), 4) +
           "\nvelmora: POST /commit got no answer (connection reset)\n",
       4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedService service;
    SetServiceHttp(&service);
    int commits = 0;
    service.on_commit = [&](const http::HttpRequest&, sync::Context&) {
      const std::size_t at = std::min<std::size_t>(commits++, c.answers.size() - 1);
      return c.answers[at];
    };
    auto [out, err, result] = CapturedPut(sync::Context::Background(), Parts(service, 1), service, 1);
    EXPECT_EQ(out, kUploading + c.lines);
    EXPECT_EQ(err, c.err);
    EXPECT_EQ(commits, c.commits);
    const bool accepted = c.lines == kUploaded;
    EXPECT_EQ(result.root, accepted ? service.root : ipfs::Cid());
    EXPECT_EQ(result.error.has_value(), !accepted);
    SetServiceHttp(&service_);
  }
}

// The bytes of a part count as they go out, and an attempt that fails
// takes back what it had counted.
TEST_F(PutCarTest, BytesCountAsTheyGoOutAndAFailedAttemptTakesThemBack) {
  base::ProgressCounts counts;
  std::vector<std::uint64_t> seen;  // the count at points of each attempt
  service_.on_upload = [&](const http::HttpRequest& r, sync::Context&) -> base::Result<http::HttpResponse> {
    seen.push_back(counts.bytes.load());
    r.on_sent(2);
    r.on_sent(4);
    seen.push_back(counts.bytes.load());
    if (service_.SendsOf(r.body) == 1) return Answer(503, "");
    return Answer(200, R"({"cid":")" + service_.root.String() + R"("})");
  };
  const RetryTiming timing = service_.Timing();
  ::testing::internal::CaptureStderr();
  base::Status sent = sendCar(*sync::Context::Background(), "part-1", "req-1", service_.root, {1, 1, &timing, &counts});
  ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(sent.ok());
  EXPECT_THAT(seen, ElementsAre(0u, 4u, 0u, 4u));
  EXPECT_EQ(counts.bytes.load(), std::string("part-1").size());
}

// A part that cannot be built ends the upload after the parts in flight,
// without a commit, with one failure line and the part's error.
TEST_F(PutCarTest, PartThatCannotBeBuiltWaitsForTheUploadsAndSkipsTheCommit) {
  service_.on_upload = [this](const http::HttpRequest&, sync::Context& ctx) -> base::Result<http::HttpResponse> {
    if (base::Status held = service_.Hold(ctx); !held.ok()) return held.error();
    service_.Event("answered");
    return Answer(200, R"({"cid":")" + service_.root.String() + R"("})");
  };
  auto cut = std::make_shared<int>(0);
  NextPart next = [cut]() -> base::Result<std::optional<std::string>> {
    if (*cut == 2) return base::Error("mismatch in content integrity, name: a, data: b");
    return std::optional<std::string>("part-" + std::to_string(++*cut));
  };
  ::testing::internal::CaptureStdout();
  auto done = std::async(std::launch::async, [&] { return PutParts(sync::Context::Background(), next, service_, 3); });
  service_.WaitUntil([this] { return service_.uploads_running == 2; });
  EXPECT_EQ(done.wait_for(milliseconds(50)), std::future_status::timeout);
  service_.Pass(2);
  PinResult result = done.get();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), std::string(kUploading) + kFailed);
  EXPECT_TRUE(result.root.empty());
  ASSERT_TRUE(result.error.has_value());
  EXPECT_EQ(result.error->message(), "mismatch in content integrity, name: a, data: b");
  EXPECT_THAT(service_.Paths(), ElementsAre("/init", "/upload", "/upload"));
  EXPECT_EQ(std::count(service_.events.begin(), service_.events.end(), "answered"), 2);
}

TEST_F(PutCarTest, LoggedOutMidwayEveryRequestSaysSo) {
  LogOut();
  auto [out, err, result] = Run(1);
  EXPECT_EQ(out, std::string(kUploading) + kNotLoggedIn + kNotLoggedIn + kFailed);
  EXPECT_EQ(err, "");
  EXPECT_TRUE(result.root.empty());
  ASSERT_TRUE(result.error.has_value());
  EXPECT_EQ(result.error->message(), "context canceled");
  EXPECT_TRUE(service_.Paths().empty());
}

TEST_F(PutCarTest, RealSplitterSendsOneCarNamingTheRoot) {
  ipfs::BlockStore store;
  ipfs::Cid root = ipfs::Cid::Sum(ipfs::kCodecRaw, "hello");
  store.Put(root, "hello");
  service_.root = root;
  ::testing::internal::CaptureStdout();
  PinResult result = PutCar(sync::Context::Background(), store, "hello.txt", root);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), std::string(kUploading) + kUploaded);
  EXPECT_EQ(result.root, root);
  ASSERT_THAT(service_.Paths(), ElementsAre("/init", "/upload", "/commit"));
  auto again = car::Splitter::Create(store, root, car::kTargetPartSize);
  ASSERT_TRUE(again.ok());
  auto part = (*again)->Next();
  ASSERT_TRUE(part.ok() && part->has_value());
  EXPECT_EQ(service_.requests[1].body, **part);
}

TEST_F(PutCarTest, IncompleteDagFailsBeforeAnythingIsPrintedOrSent) {
  ipfs::BlockStore store;
  ipfs::Cid root = ipfs::Cid::Sum(ipfs::kCodecRaw, "absent");
  ::testing::internal::CaptureStdout();
  PinResult result = PutCar(sync::Context::Background(), store, "x", root);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_TRUE(result.root.empty());
  ASSERT_TRUE(result.error.has_value());
  EXPECT_EQ(result.error->message(), "not found");
  EXPECT_TRUE(service_.Paths().empty());
}

}  // namespace
}  // namespace velmora::cmd
