// Several velmora-service processes over one PostgreSQL database, as a team
// runs them behind a load balancer: any process takes any request of any
// upload; a deploy through one is served by the other within a second; one
// killed in the middle of a deploy through nginx loses nothing, the deploy
// completing through the other; the collector started in both at once runs
// once.
#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "ipfs/cid.h"
#include "ipfs/dag_pb.h"
#include "ipfs/unixfs.h"
#include "tests/e2e/backends.h"
#include "tests/e2e/pin_helpers.h"
#include "tests/e2e/sites_fixture.h"
#include "tests/e2e/temp_store.h"
#include "tests/e2e/upload_parts.h"
#include "tests/support/nginx_balancer.h"

namespace velmora::testing {
namespace {

using Clock = std::chrono::steady_clock;

// Ann and her site blog in one database, served by two processes, A and B.
class ClusterOnPostgresql : public ::testing::Test {
 protected:
  ClusterOnPostgresql() {
    token_ = Admin({"user", "add", "ann@example.com", "--name", "Ann"});
    blog_ = Admin({"site", "add", "ann@example.com", "blog"});
    a_ = std::make_unique<ServiceProcess>(Where("a"));
    b_ = std::make_unique<ServiceProcess>(Where("b"));
  }

  // The database, with the log of the process called `name`.
  ServiceStore Where(const std::string& name) const { return ServiceStore(root_.path() / name, database_.url()); }
  std::string Admin(const std::vector<std::string>& args) { return ServiceAdmin(Where("admin"), args); }

  // velmora with Ann's home, pointed at `url`.
  RunResult Velmora(const std::string& url, const std::vector<std::string>& args, const std::string& input = "") {
    std::map<std::string, std::string> env = UserEnv(home_.str());
    env["VELMORA_API_URL"] = url;
    env["VELMORA_UPLOAD_URL"] = url;
    return RunVelmora({.args = args, .input = input, .cwd = work_.str(), .env = env});
  }

  // Deploys `page` (as index.html, beside `big` bytes of noise in big.bin
  // when not 0) to the blog through `url`.
  RunResult Deploy(const std::string& url, const std::string& page, std::uint64_t big = 0) {
    WriteText(work_.path() / "velmora.config.json",
              R"({"id":")" + blog_ + R"(","site":"blog","public":"public","spa":false,"version":0})");
    WriteText(work_.path() / "public" / "index.html", page);
    if (big != 0) WriteNoise(work_.path() / "public" / "big.bin", big, 41);
    return Velmora(url, {"deploy"});
  }

  // The status and body of `target` on the blog's host, from `process`.
  static std::pair<int, std::string> Page(const ServiceProcess& process, const std::string& target = "/") {
    httplib::Client client(process.url());
    client.set_read_timeout(60);
    httplib::Result res = client.Get(target.c_str(), {{"Host", "blog.localhost:" + std::to_string(process.port())}});
    return res ? std::make_pair(res->status, res->body) : std::make_pair(0, std::string());
  }

  // How long until `process` serves `page` as the blog's index (fails the
  // test past 10 seconds).
  static Clock::duration UntilServed(const ServiceProcess& process, const std::string& page) {
    const Clock::time_point start = Clock::now();
    while (Page(process) != std::make_pair(200, page)) {
      if (Clock::now() - start > std::chrono::seconds(10)) {
        ADD_FAILURE() << "not served after 10 seconds: " << page;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return Clock::now() - start;
  }

  // The upload parts `process` has stored so far.
  static std::size_t StoredParts(const ServiceProcess& process) {
    const std::string log = process.Log();
    std::size_t parts = 0;
    for (std::size_t at = log.find("PUT /upload 200"); at != std::string::npos; at = log.find("PUT /upload 200", at + 1)) {
      ++parts;
    }
    return parts;
  }

  // An API request of Ann's to `process`.
  httplib::Result Api(const ServiceProcess& process, const std::string& method, const std::string& path,
                      const std::string& body, const std::string& request_id = "") {
    httplib::Client client(process.url());
    client.set_read_timeout(60);
    httplib::Headers headers = {{"Authorization", "Bearer " + token_}};
    if (!request_id.empty()) headers.emplace("X-Request", request_id);
    if (method == "PUT") return client.Put(path.c_str(), headers, body, "application/car");
    return client.Post(path.c_str(), headers, body, "application/json");
  }

  TempDir root_;
  TempDatabase database_{TempDatabase::kSchema};
  TempDir home_;
  TempDir work_;
  std::string token_, blog_;
  std::unique_ptr<ServiceProcess> a_, b_;
};

TEST_F(ClusterOnPostgresql, AnyProcessTakesAnyRequestAndADeployThroughOneIsServedByTheOtherWithinASecond) {
  // An upload whose parts alternate between the processes: the directory
  // and two files through B, two through A, two through B; A commits it, B
  // points the site at it, and A serves it.
  const std::vector<std::pair<ipfs::Cid, std::string>> files = NoiseBlocks(6, 256 << 10, 31);
  std::vector<ipfs::Link> links;
  for (std::size_t i = 0; i < files.size(); ++i) {
    links.push_back({files[i].first, "f" + std::to_string(i), files[i].second.size()});
  }
  const std::string node = ipfs::EncodeDagPb(links, ipfs::DirectoryData());
  const ipfs::Cid root = ipfs::Cid::Sum(ipfs::kCodecDagPb, node);
  httplib::Result init = Api(*a_, "POST", "/init", R"({"name":"files","root":")" + root.String() + R"("})");
  ASSERT_TRUE(init && init->status == 200);
  const std::string id = nlohmann::json::parse(init->body).value("id", "");
  const std::vector<std::vector<std::pair<ipfs::Cid, std::string>>> parts = {
      {{root, node}, files[0], files[1]}, {files[2], files[3]}, {files[4], files[5]}};
  for (std::size_t i = 0; i < parts.size(); ++i) {
    httplib::Result part = Api(i % 2 == 0 ? *b_ : *a_, "PUT", "/upload", Car(root, parts[i]), id);
    ASSERT_TRUE(part);
    EXPECT_EQ(part->status, 200) << "part " << i << ": " << part->body;
  }
  httplib::Result commit = Api(*a_, "POST", "/commit", R"({"id":")" + id + R"("})");
  ASSERT_TRUE(commit);
  EXPECT_EQ(commit->status, 202) << commit->body;
  httplib::Result set =
      Api(*b_, "POST", "/site/set", R"({"id":")" + blog_ + R"(","site":"blog","cid":")" + root.String() + R"("})");
  ASSERT_TRUE(set);
  EXPECT_EQ(set->status, 200) << set->body;
  const std::string listing = Page(*b_).second;  // of the directory, which has no index.html
  EXPECT_LT(UntilServed(*a_, listing), std::chrono::seconds(1));
  for (std::size_t i = 0; i < files.size(); ++i) {
    EXPECT_EQ(Page(*a_, "/f" + std::to_string(i)), std::make_pair(200, files[i].second)) << i;
  }

  // A deploy with the real velmora through B: A serves it within a second
  // of the deploy's end, and a rollback by an admin command too.
  ASSERT_EQ(Velmora(b_->url(), {"login"}, token_ + "\n").status, 0);
  RunResult deploy = Deploy(b_->url(), "<h1>deployed</h1>\n");
  ASSERT_EQ(deploy.status, 0) << deploy.out << deploy.err;
  EXPECT_LT(UntilServed(*a_, "<h1>deployed</h1>\n"), std::chrono::seconds(1));
  ASSERT_EQ(Admin({"site", "rollback", "blog"}), "blog now serves " + root.String());
  const Clock::time_point rolled_back = Clock::now();
  UntilServed(*a_, listing);
  UntilServed(*b_, listing);
  EXPECT_LT(Clock::now() - rolled_back, std::chrono::seconds(1));
}

TEST_F(ClusterOnPostgresql, AProcessKilledInTheMiddleOfADeployThroughTheBalancerLosesNothing) {
  NginxBalancer balancer({a_->port(), b_->port()});
  ASSERT_EQ(Velmora(balancer.url(), {"login"}, token_ + "\n").status, 0);
  ASSERT_EQ(Deploy(balancer.url(), "<h1>first</h1>\n").status, 0);
  const std::string first = Admin({"site", "list"});

  // Six parts; A is killed once it has stored one of them, the others on
  // their way.
  const std::size_t a_before = StoredParts(*a_), b_before = StoredParts(*b_);
  auto deploy = std::async(std::launch::async, [&] { return Deploy(balancer.url(), "<h1>big</h1>\n", 60 * kMiB); });
  WaitFor([&] { return StoredParts(*a_) > a_before; });
  EXPECT_EQ(a_->Signal(SIGKILL), 128 + SIGKILL);
  RunResult deployed = deploy.get();
  ASSERT_EQ(deployed.status, 0) << deployed.out << deployed.err;
  EXPECT_NE(deployed.out.find("🌎 Site now live"), std::string::npos) << deployed.out;
  const std::string root = RootCid(deployed.out);

  // B took the parts A no longer could, and serves all of it.
  EXPECT_GT(StoredParts(*b_), b_before) << balancer.AccessLog();
  EXPECT_EQ(Page(*b_), std::make_pair(200, std::string("<h1>big</h1>\n")));
  EXPECT_EQ(Page(*b_, "/big.bin").second, ReadText(work_.path() / "public" / "big.bin"));
  // Nothing lost, nothing broken: the earlier deploy in the history, the
  // pin whole, the database consistent.
  StoreBeside stored(Where("admin"));
  const std::vector<store::HistoryEntry> history = stored.History("blog");
  ASSERT_EQ(history.size(), 2u);
  EXPECT_EQ(history[0].root, root);
  EXPECT_NE(first.find(history[1].root), std::string::npos);
  EXPECT_EQ(StoreBeside::Ok(stored->Check()), std::vector<std::string>{});
  EXPECT_EQ(StoreBeside::Ok(stored->Stats()).open_requests, 0);
}

TEST_F(ClusterOnPostgresql, TheCollectorStartedInBothProcessesAtOnceRunsOnce) {
  // Garbage enough for a collection to last a while: a pin of 20,000 small
  // blocks whose user is gone.
  const std::string bob = Admin({"user", "add", "bob@example.com"});
  const std::vector<std::pair<ipfs::Cid, std::string>> blocks = NoiseBlocks(20000, 64, 51);
  std::vector<ipfs::Link> links;
  for (std::size_t i = 0; i < blocks.size(); ++i) links.push_back({blocks[i].first, std::to_string(i), 64});
  std::vector<std::pair<ipfs::Cid, std::string>> part = blocks;
  const std::string node = ipfs::EncodeDagPb(links, ipfs::DirectoryData());
  const ipfs::Cid root = ipfs::Cid::Sum(ipfs::kCodecDagPb, node);
  part.emplace_back(root, node);
  token_ = bob;
  httplib::Result init = Api(*a_, "POST", "/init", R"({"name":"many","root":")" + root.String() + R"("})");
  ASSERT_TRUE(init && init->status == 200);
  const std::string id = nlohmann::json::parse(init->body).value("id", "");
  httplib::Result put = Api(*b_, "PUT", "/upload", Car(root, part), id);
  ASSERT_TRUE(put && put->status == 200);
  httplib::Result commit = Api(*a_, "POST", "/commit", R"({"id":")" + id + R"("})");
  ASSERT_TRUE(commit && commit->status == 202);
  Admin({"user", "remove", "bob@example.com"});

  // Started together, the second finds the first collecting.
  auto gc = [&](const std::string& name) { return RunService(Where(name), {"gc"}); };
  auto one = std::async(std::launch::async, gc, "a");
  auto other = std::async(std::launch::async, gc, "b");
  std::vector<RunResult> runs = {one.get(), other.get()};
  std::sort(runs.begin(), runs.end(), [](const RunResult& x, const RunResult& y) { return x.status < y.status; });
  EXPECT_TRUE(std::regex_match(runs[0].out, std::regex("freed 20001 blocks \\([0-9]+ bytes\\); expired 0 uploads; "
                                                       "released 0 pins from 0 history entries\n")))
      << runs[0].out << runs[0].err;
  EXPECT_EQ(runs[1].out, "");
  EXPECT_EQ(runs[1].err, "Error: the collector is running in another process\n");
  EXPECT_EQ(runs[1].status, 1);
  EXPECT_EQ(RunService(Where("admin"), {"check"}).out, "ok\n");
}

}  // namespace
}  // namespace velmora::testing
