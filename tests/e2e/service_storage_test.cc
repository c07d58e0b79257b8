// velmora-service's disk as an operator counts on it: uploads nobody
// committed expire and their space goes back to the file system (on
// SQLite; PostgreSQL's autovacuum makes it reusable), the live site and its
// history untouched; a deploy while the collector runs completes; a user's
// quota and a full disk are answered 507, nothing half written, the site
// still served.
#include <gtest/gtest.h>

#include <future>
#include <regex>
#include <thread>

#include "tests/e2e/operator_fixture.h"

namespace velmora::testing {
namespace {

class StorageTest : public OperatorTest {
 protected:
  explicit StorageTest(StoreKind kind = StoreKind::kSqlite) : OperatorTest(kind) {}

  // An upload of Ann's that she never commits: one part of `mib` MiB of
  // blocks of its own.
  void Abandon(int mib, int seed) {
    const std::vector<std::pair<ipfs::Cid, std::string>> blocks = NoiseBlocks(4 * mib, 256 << 10, seed);
    const std::string id = OpenUpload(token_, blocks[0].first, "abandoned");
    httplib::Result part = Api("PUT", "/upload", token_, Car(blocks[0].first, blocks), id);
    ASSERT_TRUE(part);
    ASSERT_EQ(part->status, 200) << part->body;
  }
};

class ServiceStorage : public OnBothStores<StorageTest> {};
VELMORA_SERVICE_ON_BOTH_STORES(ServiceStorage);
// A full disk: a limit on the size of the data directory's files.
using ServiceStorageOnSqlite = StorageTest;

TEST_P(ServiceStorage, AnUploadNotCommittedExpiresAndGcGivesItsSpaceBack) {
  const std::string live = DeployBlog("<h1>live</h1>\n");
  const std::string history = Run({"site", "history", "blog"}).out;
  const bool sqlite = !where().postgresql();
  const std::uintmax_t before = sqlite ? DataBytes() : 0;
  Abandon(8, 1);
  const std::uintmax_t grown = sqlite ? DataBytes() : 0;
  if (sqlite) { ASSERT_GT(grown, before + (8u << 20)); }
  // Not yet expired: nothing goes.
  EXPECT_EQ(Run({"gc"}).out, "freed 0 blocks (0 bytes); expired 0 uploads; released 0 pins from 0 history entries\n");
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));  // times are whole seconds
  RunResult gc = Run({"gc", "--expire-uploads", "1s"});
  EXPECT_EQ(gc.out, "freed 32 blocks (" + std::to_string(32 * (256 << 10)) +
                        " bytes); expired 1 uploads; released 0 pins from 0 history entries\n");
  // The space is the file system's again; the site and its history are as they were.
  if (sqlite) { EXPECT_LT(DataBytes(), grown - (7u << 20)); }
  EXPECT_EQ(Page("blog"), std::make_pair(200, std::string("<h1>live</h1>\n")));
  EXPECT_EQ(ByCid(live), 200);
  EXPECT_EQ(Run({"site", "history", "blog"}).out, history);
  EXPECT_EQ(Run({"check"}).out, "ok\n");
}

TEST_P(ServiceStorage, ADeployWhileGcRunsCompletesAndIsServed) {
  DeployBlog("<h1>before</h1>\n");
  const std::filesystem::path project = work_.path() / "big";
  ProjectFile(project, blog_, "blog", false);
  WriteText(project / "public" / "index.html", "<h1>during gc</h1>\n");
  WriteNoise(project / "public" / "big.bin", 24 * kMiB, 7);
  auto deploy = std::async(std::launch::async, [&] { return Velmora({"deploy"}, "", project); });
  // Collections one after the other for as long as the deploy runs, with
  // garbage to collect: an upload abandoned and expired at once.
  int runs = 0;
  while (deploy.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
    Abandon(1, 100 + runs);
    RunResult gc = Run({"gc"});
    EXPECT_EQ(gc.status, 0) << gc.err;
    ++runs;
  }
  RunResult deployed = deploy.get();
  EXPECT_EQ(deployed.status, 0) << deployed.out << deployed.err;
  EXPECT_GT(runs, 0);
  EXPECT_EQ(Page("blog"), std::make_pair(200, std::string("<h1>during gc</h1>\n")));
  httplib::Result big = Fetch("blog.localhost", "/big.bin");
  ASSERT_TRUE(big);
  EXPECT_EQ(big->body, ReadText(project / "public" / "big.bin"));
  EXPECT_EQ(Run({"check"}).out, "ok\n");
}

// The collector inside serve runs on its schedule, and /metrics counts it.
TEST_P(ServiceStorage, ServeCollectsOnItsSchedule) {
  StartService({"--gc-interval", "1s", "--expire-uploads", "1s"});
  DeployBlog("<h1>live</h1>\n");
  Abandon(1, 3);
  WaitFor([&] { return StoreBeside::Ok(Stored()->Stats()).open_requests == 0; });
  WaitFor([&] {
    httplib::Client admin(service_->admin_url());
    httplib::Result metrics = admin.Get("/metrics");
    return metrics && metrics->body.find("\nvelmora_collector_freed_bytes_total 1048576\n") != std::string::npos;
  });
  EXPECT_NE(service_->Log().find("gc: freed 4 blocks (1048576 bytes), expired 1 uploads, released 0 pins\n"),
            std::string::npos)
      << service_->Log();
  EXPECT_EQ(Page("blog"), std::make_pair(200, std::string("<h1>live</h1>\n")));
}

TEST_P(ServiceStorage, AnUploadPastTheQuotaIs507AndTheSiteStaysServed) {
  DeployBlog("<h1>small</h1>\n");
  RunResult quota = Run({"user", "quota", "ann@example.com", "1M"});
  EXPECT_EQ(quota.out, "quota of ann@example.com: 1048576 bytes\n");
  WriteNoise(work_.path() / "big.bin", 2 * kMiB, 9);
  RunResult pin = Velmora({"pin", "big.bin"});
  EXPECT_EQ(pin.out, PinOutput(RootCid(pin.out), kUploadFailed));
  // Not retried: room does not come back by waiting.
  EXPECT_EQ(pin.err,
            "velmora: PUT upload part 1 of 1 answered 507 (quota exceeded): the account's storage quota is used up\n");
  EXPECT_EQ(pin.status, 1);
  const std::vector<std::pair<ipfs::Cid, std::string>> blocks = NoiseBlocks(5, 256 << 10, 4);
  const std::string id = OpenUpload(token_, blocks[0].first);
  httplib::Result part = Api("PUT", "/upload", token_, Car(blocks[0].first, blocks), id);
  ASSERT_TRUE(part);
  EXPECT_EQ(part->status, 507);
  EXPECT_EQ(part->body, R"({"error":"quota exceeded"})");
  EXPECT_EQ(Page("blog"), std::make_pair(200, std::string("<h1>small</h1>\n")));
  EXPECT_TRUE(std::regex_match(Run({"user", "list"}).out,
                               std::regex("EMAIL\tNAME\tUID\tUSED\tQUOTA\nann@example.com\tAnn\tu_[A-Za-z0-9]+\t[0-9]+\t"
                                          "1048576\n")));
  // A default quota applies to users without one of their own.
  EXPECT_EQ(Run({"user", "quota", "ann@example.com", "none"}).out,
            "quota of ann@example.com: none (serve's --default-quota applies)\n");
  StartService({"--default-quota", "512K"});
  part = Api("PUT", "/upload", token_, Car(blocks[0].first, blocks), id);
  ASSERT_TRUE(part);
  EXPECT_EQ(part->status, 507);
  StartService();
  part = Api("PUT", "/upload", token_, Car(blocks[0].first, blocks), id);
  ASSERT_TRUE(part);
  EXPECT_EQ(part->status, 200);
}

// A file-size limit on the service stands in for a full disk: the part
// that does not fit is refused whole, and the service goes on.
TEST_F(ServiceStorageOnSqlite, AFullDiskIs507NothingIsHalfWrittenAndTheServiceGoesOn) {
  DeployBlog("<h1>small</h1>\n");
  const std::int64_t blocks = StoreBeside::Ok(Stored()->Stats()).blocks;
  StartService({}, {"/usr/bin/prlimit", "--fsize=" + std::to_string(DataBytes() + (6u << 20)), "--"});
  const std::vector<std::pair<ipfs::Cid, std::string>> noise = NoiseBlocks(40, 256 << 10, 5);
  const std::string id = OpenUpload(token_, noise[0].first);
  httplib::Result part = Api("PUT", "/upload", token_, Car(noise[0].first, noise), id);
  ASSERT_TRUE(part);
  EXPECT_EQ(part->status, 507);
  EXPECT_EQ(part->body, R"({"error":"out of space"})");
  EXPECT_EQ(Page("blog"), std::make_pair(200, std::string("<h1>small</h1>\n")));
  // A part that fits is taken.
  part = Api("PUT", "/upload", token_, Car(noise[0].first, {noise[0]}), id);
  ASSERT_TRUE(part);
  EXPECT_EQ(part->status, 200);
  EXPECT_EQ(StoreBeside::Ok(Stored()->Stats()).blocks, blocks + 1);
  EXPECT_EQ(Run({"check"}).out, "ok\n");
}

}  // namespace
}  // namespace velmora::testing
