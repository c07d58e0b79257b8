// velmora-service over PostgreSQL as an operator sets it up: the schema made
// by migrate and every other version refused, the two forms of --database
// and a clear line for each that cannot be used, a data directory copied in
// with every kind of record and then served, and a database stopped and
// started again under a running service.
#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <regex>
#include <string>
#include <vector>

#include "tests/e2e/operator_fixture.h"
#include "tests/support/postgres_cluster.h"

namespace velmora::testing {
namespace {

// A database of the run's cluster with nothing in it.
class ServiceOnPostgresql : public ::testing::Test {
 protected:
  RunResult Run(const std::string& url, const std::vector<std::string>& args) {
    return RunService(ServiceStore(root_.path() / "data", url), args);
  }

  static std::string Port() { return std::to_string(TestCluster().port()); }

  TempDir root_;
  TempDatabase database_;
};

const std::vector<std::string> kServe = {"serve", "--listen", "127.0.0.1:0", "--admin-listen", "off"};

TEST_F(ServiceOnPostgresql, MigrateMakesTheSchemaAndEveryOtherVersionIsRefused) {
  const std::string url = database_.url();
  for (const std::vector<std::string>& args : {kServe, std::vector<std::string>{"user", "list"}}) {
    RunResult r = Run(url, args);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Error: database schema missing: run velmora-service migrate\n");
    EXPECT_EQ(r.status, 1);
  }
  RunResult migrated = Run(url, {"migrate"});
  EXPECT_EQ(migrated.out, "migrated the database schema from version 0 to 1\n");
  EXPECT_EQ(migrated.status, 0);
  EXPECT_EQ(Run(url, {"migrate"}).out, "the database schema is at version 1 already\n");
  EXPECT_EQ(Run(url, {"user", "add", "ann@example.com"}).status, 0);

  // A database a newer release migrated: this one neither serves nor
  // migrates it, and says what to do.
  TestCluster().Sql(database_.name(), "UPDATE schema_version SET version = 2");
  for (const std::vector<std::string>& args : {kServe, std::vector<std::string>{"migrate"}}) {
    RunResult r = Run(url, args);
    EXPECT_EQ(r.err, "Error: database schema version 2 is newer than this program's 1: upgrade velmora-service\n");
    EXPECT_EQ(r.status, 1);
  }

  // migrate is PostgreSQL's; --data and --database do not go together.
  RunResult on_sqlite = RunService(root_.path() / "data", {"migrate"});
  EXPECT_EQ(on_sqlite.err,
            "Error: migrate is for a PostgreSQL database (--database): SQLite's migrates when it is opened\n");
  RunResult both = RunServiceWithEnv({}, {"--data", root_.str(), "--database", url, "user", "list"});
  EXPECT_EQ(both.err, "Error: --data and --database: give one (--data for SQLite, --database for PostgreSQL)\n");
  EXPECT_EQ(both.status, 1);
}

TEST_F(ServiceOnPostgresql, EachDatabaseThatCannotBeUsedIsOneLineAtStart) {
  const std::string url = database_.url();
  ASSERT_EQ(Run(url, {"migrate"}).status, 0);
  const std::string at = "Error: database unavailable: connection to server at \"127.0.0.1\", port " + Port() +
                         " failed: ";
  const std::string refused = "Error: database unavailable: connection to server at \"127.0.0.1\", port 1 failed: "
                              "Connection refused Is the server running on that host and accepting TCP/IP "
                              "connections?\n";
  const struct {
    std::string database;
    std::string err;
  } cases[] = {
      {"mysql://db.example/velmora",
       "Error: invalid --database: want postgresql://USER@HOST:PORT/DATABASE?OPTIONS, or postgresql: for the PG* "
       "environment variables\n"},
      {"postgresql://%zz", "Error: invalid --database: invalid percent-encoded token: \"%zz\"\n"},
      {"postgresql://postgres:not-the-password@127.0.0.1:" + Port() + "/postgres",
       at + "FATAL: password authentication failed for user \"postgres\"\n"},
      {"postgresql://postgres:" + TestCluster().password() + "@127.0.0.1:" + Port() + "/nothing_here",
       at + "FATAL: database \"nothing_here\" does not exist\n"},
      {"postgresql://postgres@127.0.0.1:1/velmora", refused},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.database);
    for (const std::vector<std::string>& args : {kServe, std::vector<std::string>{"user", "list"}}) {
      RunResult r = Run(c.database, args);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, c.err);
      EXPECT_EQ(r.status, 1);
    }
  }

  // postgresql: takes everything from libpq's variables.
  const std::vector<std::string> env = {"PATH=/usr/bin:/bin",          "PGHOST=127.0.0.1",
                                        "PGPORT=" + Port(),            "PGUSER=postgres",
                                        "PGPASSWORD=" + TestCluster().password(), "PGDATABASE=" + database_.name(),
                                        "PGSSLMODE=require"};
  RunResult added = RunServiceWithEnv(env, {"--database", "postgresql:", "user", "add", "ann@example.com"});
  EXPECT_EQ(added.status, 0) << added.err;
  EXPECT_TRUE(Run(url, {"user", "list"}).out.starts_with("EMAIL\tNAME\tUID\tUSED\tQUOTA\nann@example.com\t"));
  std::vector<std::string> wrong = env;
  wrong.back() = "PGPORT=1";
  std::swap(wrong[2], wrong.back());
  wrong.pop_back();
  RunResult unreachable = RunServiceWithEnv(wrong, {"--database", "postgresql:", "user", "list"});
  EXPECT_EQ(unreachable.err, refused);
}

// A data directory with every kind of record: two users with their tokens,
// one with a quota; sites deployed, rolled back and never deployed, with
// their history and a domain; pins deployed and not; an upload still open;
// the blocks.
class CopyOnPostgresql : public OperatorTest {
 protected:
  // What the admin commands list: the same on both stores.
  std::vector<std::string> Listings(const std::function<RunResult(const std::vector<std::string>&)>& run) {
    std::vector<std::string> out;
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"user", "list"},
                                               {"user", "tokens", "ann@example.com"},
                                               {"user", "tokens", "bob@example.com"},
                                               {"user", "pins", "ann@example.com"},
                                               {"user", "pins", "bob@example.com"},
                                               {"site", "list"},
                                               {"site", "history", "blog"},
                                               {"site", "history", "docs"}}) {
      RunResult r = run(args);
      EXPECT_EQ(r.status, 0) << r.err;
      out.push_back(r.out);
    }
    return out;
  }
};

TEST_F(CopyOnPostgresql, EveryRecordAndBlockIsCopiedAndTheSitesAreServedFromThere) {
  const std::string first = DeployBlog("<h1>first</h1>\n");
  DeployBlog("<h1>second</h1>\n", true);
  ASSERT_EQ(Run({"site", "rollback", "blog", first}).status, 0);
  Admin({"site", "add", "ann@example.com", "empty"});
  Admin({"site", "domain", "add", "blog", "www.example.org"});
  Admin({"user", "token", "ann@example.com", "--label", "laptop"});
  Admin({"user", "quota", "ann@example.com", "10G"});
  WriteNoise(work_.path() / "big.bin", 3 * kMiB, 21);
  ASSERT_EQ(Velmora({"pin", "big.bin"}).status, 0);
  const std::string bob = Admin({"user", "add", "bob@example.com", "--name", "Bob"});
  const std::string docs = Admin({"site", "add", "bob@example.com", "docs"});
  TempDir bob_home;
  env_ = ServiceEnv(bob_home.str(), *service_);
  ASSERT_EQ(Velmora({"login"}, bob + "\n").status, 0);
  Deploy("docs", docs, "<h1>Bob's docs</h1>\n");
  // Bob's upload, one part in, not committed.
  const std::vector<std::pair<ipfs::Cid, std::string>> open = NoiseBlocks(3, 100000, 22);
  const std::string request = OpenUpload(bob, open[0].first, "unfinished");
  httplib::Result part = Api("PUT", "/upload", bob, Car(open[0].first, open), request);
  ASSERT_TRUE(part && part->status == 200);
  service_.reset();
  const store::StoreStats stats = StoreBeside::Ok(Stored()->Stats());
  const std::vector<std::string> listed = Listings([&](const auto& args) { return Run(args); });

  TempDatabase target;
  RunResult copied = Run({"copy", "--to", target.url()});
  EXPECT_EQ(copied.out, "copied 2 users, 3 sites with 4 history entries, 4 pins and " + std::to_string(stats.blocks) +
                            " blocks (" + std::to_string(stats.bytes) + " bytes)\n");
  EXPECT_EQ(copied.err, "");
  EXPECT_EQ(copied.status, 0);
  const ServiceStore postgresql(root_.path() / "postgresql", target.url());
  EXPECT_EQ(Listings([&](const auto& args) { return RunService(postgresql, args); }), listed);
  EXPECT_EQ(RunService(postgresql, {"check"}).out, "ok\n");
  const store::StoreStats copied_stats = StoreBeside::Ok(StoreBeside(postgresql)->Stats());
  EXPECT_EQ(copied_stats.blocks, stats.blocks);
  EXPECT_EQ(copied_stats.bytes, stats.bytes);
  EXPECT_EQ(copied_stats.open_requests, 1);

  // Served from PostgreSQL: the sites as they were, the tokens, and Bob's
  // upload goes on where it stopped.
  service_ = std::make_unique<ServiceProcess>(postgresql);
  EXPECT_EQ(Page("blog"), std::make_pair(200, std::string("<h1>first</h1>\n")));
  EXPECT_EQ(Page("docs"), std::make_pair(200, std::string("<h1>Bob's docs</h1>\n")));
  EXPECT_EQ(Page("empty").first, 404);
  httplib::Result on_domain = Fetch("www.example.org", "/");
  ASSERT_TRUE(on_domain);
  EXPECT_EQ(on_domain->body, "<h1>first</h1>\n");
  httplib::Result sites = Api("GET", "/site/get", token_, "");
  ASSERT_TRUE(sites);
  EXPECT_EQ(sites->status, 200);
  httplib::Result commit = Api("POST", "/commit", bob, R"({"id":")" + request + R"("})");
  ASSERT_TRUE(commit);
  EXPECT_EQ(commit->status, 202) << commit->body;
  EXPECT_EQ(ByCid(open[0].first.String()), 200);

  // Only into an empty database.
  RunResult again = Run({"copy", "--to", target.url()});
  EXPECT_EQ(again.err, "Error: the database to copy into is not empty\n");
  EXPECT_EQ(again.status, 1);
}

// The store's own thread (the change-notice listener) takes no signal:
// serve's waiter does, and ends the service cleanly.
TEST_F(ServiceOnPostgresql, ServeEndsCleanlyOnEitherSignal) {
  ASSERT_EQ(Run(database_.url(), {"migrate"}).status, 0);
  for (int signal : {SIGINT, SIGTERM}) {
    ServiceProcess service(ServiceStore(root_.path() / "data", database_.url()));
    EXPECT_EQ(service.Signal(signal), 0) << signal;
  }
}

// A database server stopped under a running service and started again:
// requests are answered 503 while it is away, and served again once it is
// back, without a restart. The server is one of the test's own.
TEST(ServerOnPostgresql, StoppedAndStartedAgainIs503MeanwhileThenServedWithoutARestart) {
  std::unique_ptr<PostgresCluster> own = PostgresCluster::Create();
  own->Sql("postgres", "CREATE DATABASE velmora");
  TempDir root;
  const ServiceStore store(root.path() / "data", own->Url("velmora"));
  ASSERT_EQ(RunService(store, {"migrate"}).status, 0);
  const std::string token = RunService(store, {"user", "add", "ann@example.com"}).out;
  const std::string id = RunService(store, {"site", "add", "ann@example.com", "blog"}).out;
  ServiceProcess service(store);
  TempDir home, work;
  const std::map<std::string, std::string> env = ServiceEnv(home.str(), service);
  auto velmora = [&](const std::vector<std::string>& args, const std::string& input = "") {
    return RunVelmora({.args = args, .input = input, .cwd = work.str(), .env = env});
  };
  ASSERT_EQ(velmora({"login"}, token).status, 0);
  auto deploy = [&](const std::string& page) {
    WriteText(work.path() / "velmora.config.json", R"({"id":")" + id.substr(0, id.size() - 1) +
                                                       R"(","site":"blog","public":"public"})");
    WriteText(work.path() / "public" / "index.html", page);
    RunResult r = velmora({"deploy"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
  };
  deploy("<h1>before</h1>\n");
  httplib::Client client(service.url()), admin(service.admin_url());
  const httplib::Headers site = {{"Host", "blog.localhost:" + std::to_string(service.port())}};
  const httplib::Headers ann = {{"Authorization", "Bearer " + token.substr(0, token.size() - 1)}};
  auto status = [](const httplib::Result& r) { return r ? r->status : 0; };

  own->StopServer();
  EXPECT_EQ(status(admin.Get("/healthz")), 503);
  httplib::Result api = client.Get("/site/get", ann);
  ASSERT_TRUE(api);
  EXPECT_EQ(api->status, 503);
  EXPECT_EQ(api->body, R"({"error":"database unavailable"})");
  EXPECT_EQ(api->get_header_value("Retry-After"), "1");
  httplib::Result page = client.Get("/", site);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 503);
  EXPECT_EQ(page->get_header_value("Retry-After"), "1");

  own->StartServer();
  WaitFor([&] { return status(admin.Get("/healthz")) == 200; });
  EXPECT_EQ(status(client.Get("/site/get", ann)), 200);
  page = client.Get("/", site);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->body, "<h1>before</h1>\n");
  // Changes are followed again: a deploy, and a rollback by another process.
  deploy("<h1>after</h1>\n");
  EXPECT_EQ(client.Get("/", site)->body, "<h1>after</h1>\n");
  RunResult rollback = RunService(store, {"site", "rollback", "blog"});
  ASSERT_EQ(rollback.status, 0) << rollback.err;
  EXPECT_EQ(client.Get("/", site)->body, "<h1>before</h1>\n");
  EXPECT_NE(service.Log().find("store: database unavailable: "), std::string::npos);
}

}  // namespace
}  // namespace velmora::testing
