// `pin` as the user meets it, against the fake service (the plain uploads
// against velmora-service too): the lines, the exit status and the requests,
// for a one-part and a seven-part upload, the throttling of the uploads, and
// every way the upload stops. The fake checks on its side that each part
// hangs from the root and, at the commit, that the parts together hold the
// whole DAG.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/e2e/pin_helpers.h"
#include "tests/e2e/sites_fixture.h"
#include "tests/support/header_tap.h"

namespace velmora::testing {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// Four leaves: one part.
constexpr std::uint64_t kOnePart = 1 * kMiB;
// 264 leaves of 256 KiB; a part closes after 40 leaves, so seven parts, the
// sixth holding the bytes from 50 to 60 MiB and the seventh the rest.
constexpr std::uint64_t kSevenParts = 66 * kMiB;
constexpr std::uint64_t kInSixthPart = 55 * kMiB;
constexpr std::uint64_t kInSeventhPart = 63 * kMiB;

const std::string kNotLoggedIn = "❌ You are not logged in. Please login to continue\n";
const std::string kCanOnlyPin = "❌ Can only pin a single file or directory (e.g. `velmora pin example.txt`)\n";

// Inverts the byte at `offset` in place (twice restores it).
void FlipByte(const std::filesystem::path& path, std::uint64_t offset) {
  std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
  file.seekg(static_cast<std::streamoff>(offset));
  char c = 0;
  file.get(c);
  file.seekp(static_cast<std::streamoff>(offset));
  file.put(static_cast<char>(~c));
}

class PinTest : public SitesTest {
 protected:
  std::filesystem::path File(const std::string& name) const { return work_.path() / name; }

  // Runs `pin name` on another thread, so that the test can act while the
  // upload is under way.
  std::future<RunResult> PinInBackground(const std::string& name) {
    return std::async(std::launch::async, [this, name] { return Velmora({"pin", name}); });
  }

  std::size_t Count(const std::string& path) const { return service_.Requests(path).size(); }
};

class PinOnBoth : public OnBothTest {
 protected:
  std::filesystem::path File(const std::string& name) const { return work_.path() / name; }
};
VELMORA_ON_EVERY_BACKEND(PinOnBoth);

TEST_P(PinOnBoth, OnePartInitUploadCommitThenSuccess) {
  LogIn();
  WriteNoise(File("one.bin"), kOnePart);

  RunResult r = Velmora({"pin", "one.bin"});
  const std::string cid = RootCid(r.out);

  ASSERT_EQ(cid.size(), 59u) << r.out;
  EXPECT_EQ(r.out, PinOutput(cid, kUploaded));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(backend_->PinnedRoot(user_, "one.bin"), cid);

  FakeService* fake = backend_->fake();
  if (fake == nullptr) return;
  EXPECT_EQ(Calls(*fake), (std::vector<std::string>{"POST /init", "PUT /upload", "POST /commit"}));
  std::vector<LoggedRequest> requests = fake->Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].body, R"({"name":"one.bin","root":")" + cid + R"("})");
  EXPECT_EQ(requests[0].Header("Content-Type"), std::optional<std::string>("application/json"));
  EXPECT_EQ(requests[1].Header("X-Request"), std::optional<std::string>("req-1"));
  EXPECT_EQ(requests[1].Header("Content-Type"), std::optional<std::string>("application/car"));
  EXPECT_EQ(requests[1].Header("Content-Length"), std::optional<std::string>(std::to_string(requests[1].body_size)));
  EXPECT_GT(requests[1].body_size, kOnePart);
  EXPECT_EQ(requests[1].status, 200);
  EXPECT_EQ(requests[2].body, R"({"id":"req-1"})");
  EXPECT_EQ(requests[2].status, 202);
  EXPECT_LE(requests[1].answered, requests[2].arrived);
  for (const LoggedRequest& req : requests) {
    EXPECT_EQ(req.Header("Authorization"), std::optional<std::string>("Bearer " + user_.token));
  }
  EXPECT_TRUE(fake->Complete("req-1"));
}

TEST_P(PinOnBoth, DirectoryIsPinnedUnderItsOwnName) {
  LogIn();
  WriteText(File("site/index.html"), "<h1>hi</h1>\n");
  WriteNoise(File("site/img/big.bin"), 3 * kMiB);

  RunResult r = Velmora({"pin", "site/"});
  const std::string cid = RootCid(r.out);

  EXPECT_EQ(r.out, PinOutput(cid, kUploaded));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(backend_->PinnedRoot(user_, "site"), cid);
  if (FakeService* fake = backend_->fake()) {
    std::vector<LoggedRequest> init = fake->Requests("/init");
    ASSERT_EQ(init.size(), 1u);
    EXPECT_EQ(init[0].body, R"({"name":"site","root":")" + cid + R"("})");
    EXPECT_EQ(fake->Requests("/upload").size(), 1u);
  }
}

// With the first five uploads held by the service: five in flight, never
// more; the sixth part is cut while they are held (a change to its bytes
// after that goes unseen), the seventh only once a slot is free (a change to
// its bytes that is undone before then goes unseen too); the sixth arrives
// only after a slot came free, the seventh only after a second one.
TEST_F(PinTest, SevenPartsAtMostFiveInFlightAndTheNextCutOnlyForAFreeSlot) {
  LogIn();
  const std::filesystem::path file = File("big.bin");
  WriteNoise(file, kSevenParts);
  for (int n = 1; n <= 5; ++n) service_.SetUploadFault(n, Held());

  std::future<RunResult> pin = PinInBackground("big.bin");
  WaitFor([&] { return Count("/upload") >= 5; });
  // The sixth part is cut right after the fifth leaves; give it time.
  std::this_thread::sleep_for(milliseconds(1000));
  FlipByte(file, kInSixthPart);
  FlipByte(file, kInSeventhPart);
  std::this_thread::sleep_for(milliseconds(300));
  FlipByte(file, kInSeventhPart);
  service_.Release(5);
  RunResult r = pin.get();

  std::vector<LoggedRequest> uploads = service_.Requests("/upload");
  ASSERT_EQ(uploads.size(), 7u) << r.out;
  // When the slots came free: the first from the five held uploads, the
  // second possibly from the sixth, which the service does not hold.
  std::vector<steady_clock::time_point> freed;
  for (int i = 0; i < 6; ++i) freed.push_back(uploads[i].answered);
  std::sort(freed.begin(), freed.end());

  EXPECT_EQ(r.out, PinOutput(RootCid(r.out), kUploaded));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(service_.MaxUploadsInFlight(), 5);
  EXPECT_GE(uploads[5].arrived, freed[0]);
  EXPECT_GE(uploads[6].arrived, freed[1]);
  for (const LoggedRequest& upload : uploads) {
    EXPECT_EQ(upload.status, 200);
    EXPECT_EQ(upload.Header("X-Request"), std::optional<std::string>("req-1"));
    EXPECT_LT(upload.body_size, 11 * kMiB);
  }
  std::vector<LoggedRequest> commit = service_.Requests("/commit");
  ASSERT_EQ(commit.size(), 1u);
  EXPECT_EQ(commit[0].status, 202);
  for (const LoggedRequest& upload : uploads) EXPECT_LE(upload.answered, commit[0].arrived);
  EXPECT_TRUE(service_.Complete("req-1"));
}

// One part refused for good (no passing trouble, see upload_retry_test.cc):
// one error line, nothing on standard error, no commit, exit status 1.
TEST_F(PinTest, AFailedPartEndsWithOneLineAndNoCommit) {
  LogIn();
  WriteNoise(File("big.bin"), kSevenParts);
  WriteNoise(File("one.bin"), kOnePart);
  struct Case {
    std::string name;
    std::string file;
    int upload;  // the upload that fails, counted from 1
    Fault fault;
    std::string err;  // a pattern: the upload that comes third is any part
  };
  const std::vector<Case> cases = {
      {"another cid", "big.bin", 3,
       Answering(200, R"({"cid":"bafkreiaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"})"),
       "velmora: PUT upload part [0-9] of [0-9] answered 200 for another root "
       "\\(bafkreiaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\\)\n"},
      {"status 400", "one.bin", 1, Answering(400, R"({"error":"bad part"})"),
       "velmora: PUT upload part 1 of 1 answered 400 \\(bad part\\)\n"},
      {"answer not json", "one.bin", 1, Answering(200, "not json"),
       "velmora: PUT upload part 1 of 1 answered 200 \\(not json\\), which is not the expected JSON\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fake of its own: the fake numbers uploads from its start, and the
    // last uploads of the previous run may still be coming in.
    FakeService service;
    service.AddUser({.token = kToken, .uid = "u1", .email = "", .display_name = "", .access_token = ""});
    env_["VELMORA_UPLOAD_URL"] = service.url();
    service.SetUploadFault(c.upload, c.fault);

    RunResult r = Velmora({"pin", c.file});

    EXPECT_EQ(r.out, PinOutput(RootCid(r.out), kUploadFailed));
    EXPECT_TRUE(std::regex_match(r.err, std::regex(c.err))) << r.err;
    EXPECT_EQ(r.status, 1);
    EXPECT_GE(service.Requests("/upload").size(), static_cast<std::size_t>(c.upload));
    EXPECT_EQ(service.Requests("/init").size(), 1u);
    EXPECT_EQ(service.Requests("/commit").size(), 0u);
  }
}

TEST_F(PinTest, InitRefusedGoesOnWithAnEmptyRequestId) {
  LogIn();
  WriteNoise(File("one.bin"), kOnePart);
  service_.SetFault("/init", Answering(403, R"({"error":"forbidden"})"));
  // cpp-httplib hides an empty header: read the bytes on the wire.
  HeaderTap tap(service_.port());
  env_["VELMORA_UPLOAD_URL"] = tap.url();

  RunResult r = Velmora({"pin", "one.bin"});

  EXPECT_EQ(r.out, PinOutput(RootCid(r.out),
                             "❌ Error: is the root CID already pinned? Or have you exceeded the maximum number of "
                             "pins?\n" + kUploaded));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(ServiceCalls(), (std::vector<std::string>{"POST /init", "PUT /upload", "POST /commit"}));
  std::vector<std::string> blocks = tap.HeaderBlocks();
  ASSERT_EQ(blocks.size(), 3u);
  EXPECT_TRUE(blocks[1].starts_with("PUT /upload HTTP/1.1\r\n")) << blocks[1];
  // WinHTTP writes every header as name, colon, space, value.
  const std::string empty_header = UnderWine() ? "\r\nX-Request: \r\n" : "\r\nX-Request:\r\n";
  EXPECT_NE(blocks[1].find(empty_header), std::string::npos) << blocks[1];
  EXPECT_EQ(service_.Requests("/commit")[0].body, R"({"id":""})");
  EXPECT_TRUE(service_.Complete(""));
}

// A commit the service does not accept (202) leaves nothing uploaded: no
// success line after the refusal, which standard error explains.
TEST_F(PinTest, CommitAnsweredOtherThan202IsNoUpload) {
  LogIn();
  WriteNoise(File("one.bin"), kOnePart);
  struct Case {
    Fault fault;
    std::string err;
    std::size_t commits;
  };
  Fault busy = Answering(500, R"({"error":"busy"})");
  busy.headers = {{"Retry-After", "0"}};
  const std::string again = "velmora: POST /commit failed (answered 500); trying again in 0 s (attempt ";
  const std::vector<Case> cases = {
      {Answering(200, "{}"), "velmora: POST /commit answered 200\n", 1},
      {busy, again + "2 of 4)\n" + again + "3 of 4)\n" + again + "4 of 4)\nvelmora: POST /commit answered 500 (busy)\n", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(*c.fault.status);
    service_.SetFault("/commit", c.fault);
    const std::size_t before = Count("/commit");
    RunResult r = Velmora({"pin", "one.bin"});
    EXPECT_EQ(r.out, PinOutput(RootCid(r.out), "❌ Server rejected the upload\n"));
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(Count("/commit") - before, c.commits);
  }
}

TEST_F(PinTest, LoginAndArgumentCountAreCheckedFirst) {
  WriteNoise(File("one.bin"), kOnePart);
  struct Case {
    bool logged_in;
    std::vector<std::string> args;
    std::string out;
  };
  const std::vector<Case> cases = {
      {false, {"pin", "one.bin"}, kNotLoggedIn},
      {false, {"pin"}, kNotLoggedIn},
      {false, {"pin", "a", "b"}, kNotLoggedIn},
      {true, {"pin"}, kCanOnlyPin},
      {true, {"pin", "one.bin", "one.bin"}, kCanOnlyPin},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    std::filesystem::remove_all(home_.path() / ".velmora");
    if (c.logged_in) LogIn();
    RunResult r = Velmora(c.args);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 1);
  }
  EXPECT_TRUE(service_.Requests().empty());
}

TEST_F(PinTest, MissingPathSendsNothing) {
  LogIn();
  RunResult r = Velmora({"pin", "no/such.txt"});
  const std::string abs = TargetPath(std::filesystem::canonical(work_.path()) / "no" / "such.txt");
  EXPECT_EQ(r.out, "🚚 Packing data...\n❌ Cannot read file/directory " + abs + "\n");
  EXPECT_EQ(r.err, "velmora: no/such.txt: no such file or directory\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(service_.Requests().empty());
}

// A file that changes or goes after packing cannot give its part: the upload
// stops with the error line, standard error names the file, and nothing but
// the init request goes out.
TEST_F(PinTest, FileChangedAfterPackingStopsTheUpload) {
  LogIn();
  struct Case {
    std::string name;
    std::function<void(const std::filesystem::path&)> change;
    std::string said;
  };
  const std::string changed = " changed after packing\n";
  const std::vector<Case> cases = {
      {"rewritten", [](const std::filesystem::path& p) { WriteNoise(p, kOnePart, 2); }, changed},
      {"one byte", [](const std::filesystem::path& p) { FlipByte(p, kOnePart - 1); }, changed},
      {"shortened", [](const std::filesystem::path& p) { std::filesystem::resize_file(p, kOnePart / 2); }, changed},
      {"removed", [](const std::filesystem::path& p) { std::filesystem::remove(p); }, " can no longer be read\n"},
  };
  const std::string shown = TargetPath(std::filesystem::canonical(work_.path()) / "one.bin");
  service_.SetFault("/init", Held());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::filesystem::path file = File("one.bin");
    WriteNoise(file, kOnePart);
    const std::size_t inits = Count("/init");

    std::future<RunResult> pin = PinInBackground("one.bin");
    WaitFor([&] { return Count("/init") > inits; });
    c.change(file);
    service_.Release(1);
    RunResult r = pin.get();

    EXPECT_EQ(r.out, PinOutput(RootCid(r.out), kUploadFailed));
    EXPECT_EQ(r.err, "velmora: " + shown + c.said);
    EXPECT_EQ(r.status, 1);
  }
  EXPECT_EQ(Count("/upload"), 0u);
  EXPECT_EQ(Count("/commit"), 0u);
}

}  // namespace
}  // namespace velmora::testing
