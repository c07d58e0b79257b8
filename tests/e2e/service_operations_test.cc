// velmora-service as an operator runs it: one serve per data directory,
// private database files, a backup taken while a deploy runs and a service
// started from it, health and metrics on the admin listener, and a clear
// one-line error for every bad use of an admin command, on each store.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <cmath>
#include <future>
#include <map>
#include <regex>

#include "tests/e2e/operator_fixture.h"

namespace velmora::testing {
namespace {

class ServiceOperations : public OnBothStores<OperatorTest> {};
VELMORA_SERVICE_ON_BOTH_STORES(ServiceOperations);
// What only a data directory has, and what the store takes no part in.
using ServiceOperationsOnSqlite = OperatorTest;

TEST_F(ServiceOperationsOnSqlite, ASecondServeOnTheDataDirectoryIsRefusedNamingTheFirst) {
  RunResult second = Run({"serve", "--listen", "127.0.0.1:0", "--admin-listen", "off"});
  EXPECT_EQ(second.out, "");
  EXPECT_EQ(second.err, "Error: data directory " + data().string() + " is served already by process " +
                            std::to_string(service_->pid()) + "\n");
  EXPECT_EQ(second.status, 1);
  // Admin commands work beside the running serve.
  EXPECT_EQ(Run({"user", "list"}).status, 0);
  EXPECT_EQ(Run({"backup", (root_.path() / "copy.db").string()}).status, 0);
  // Once the first has ended, however it ended, a new one starts.
  service_->Signal(SIGKILL);
  StartService();
  EXPECT_EQ(Page("blog").first, 404);
}

TEST_F(ServiceOperationsOnSqlite, TheDatabaseFilesAreTheOwnersOnlyWhateverTheFolder) {
  const std::filesystem::path open = root_.path() / "open";
  std::filesystem::create_directories(open);
  std::filesystem::permissions(open, std::filesystem::perms::all & ~std::filesystem::perms::others_write);
  ASSERT_EQ(RunService(open, {"user", "add", "bob@example.com"}).status, 0);
  ServiceProcess serving(open);
  for (const char* name : {"velmora.db", "velmora.db-wal", "velmora.db-shm", "serve.lock"}) {
    EXPECT_EQ(ModeBits(open / name), 0600u) << name;
  }
  const std::filesystem::path copy = open / "copy.db";
  ASSERT_EQ(RunService(open, {"backup", copy.string()}).status, 0);
  EXPECT_EQ(ModeBits(copy), 0600u);
}

TEST_F(ServiceOperationsOnSqlite, ABackupTakenWhileADeployRunsStartsAServiceThatServesWhatWasBackedUp) {
  const std::string before = DeployBlog("<h1>before</h1>\n");
  const std::filesystem::path project = work_.path() / "big";
  ProjectFile(project, blog_, "blog", false);
  WriteText(project / "public" / "index.html", "<h1>after</h1>\n");
  WriteNoise(project / "public" / "big.bin", 30 * kMiB, 11);
  auto deploy = std::async(std::launch::async, [&] { return Velmora({"deploy"}, "", project); });
  WaitFor([&] { return service_->Log().find("PUT /upload 200") != std::string::npos; });
  const std::filesystem::path backup = root_.path() / "backups" / "velmora.db";
  std::filesystem::create_directories(backup.parent_path());
  RunResult backed = Run({"backup", backup.string()});
  EXPECT_EQ(backed.out, "backed up to " + backup.string() + "\n");
  EXPECT_EQ(backed.status, 0);
  RunResult deployed = deploy.get();
  ASSERT_EQ(deployed.status, 0) << deployed.out;

  // Restored: the copy alone in a data directory of its own.
  const std::filesystem::path restored = root_.path() / "restored";
  std::filesystem::create_directories(restored);
  std::filesystem::copy_file(backup, restored / "velmora.db");
  EXPECT_EQ(RunService(restored, {"check"}).out, "ok\n");
  const std::string root = StoreBeside(restored).SiteRoot(blog_);
  ServiceProcess service(restored);
  httplib::Client client(service.url());
  httplib::Result page = client.Get("/", {{"Host", "blog.localhost:" + std::to_string(service.port())}});
  ASSERT_TRUE(page);
  // The deploy's parts were on their way: the copy holds the site as it
  // was before the deploy, unless the deploy had ended first.
  if (root == before) {
    EXPECT_EQ(page->body, "<h1>before</h1>\n");
  } else {
    EXPECT_EQ(root, RootCid(deployed.out));
    EXPECT_EQ(page->body, "<h1>after</h1>\n");
  }
  // Ann's token works on the restored service.
  httplib::Result sites = client.Get("/site/get", {{"Authorization", "Bearer " + token_}});
  ASSERT_TRUE(sites);
  EXPECT_EQ(sites->status, 200);
}

// The Prometheus text format: "# HELP", "# TYPE" and samples
// "name{label="value",...} number", each family's samples after its TYPE.
struct Sample {
  std::string name;
  std::map<std::string, std::string> labels;
  double value = 0;
};

std::vector<Sample> ParsePrometheus(const std::string& text, std::map<std::string, std::string>* types) {
  const std::regex help(R"(# HELP ([a-zA-Z_:][a-zA-Z0-9_:]*) \S.*)");
  const std::regex type(R"(# TYPE ([a-zA-Z_:][a-zA-Z0-9_:]*) (counter|gauge|histogram|summary|untyped))");
  const std::regex sample(R"(([a-zA-Z_:][a-zA-Z0-9_:]*)(\{(.*)\})? (-?[0-9.e+-]+|\+Inf|NaN))");
  const std::regex label(R"(([a-zA-Z_][a-zA-Z0-9_]*)="((?:[^"\\]|\\.)*)\"(,|$))");
  std::vector<Sample> samples;
  for (const std::string& line : Lines(text)) {
    std::smatch m;
    if (std::regex_match(line, m, help)) continue;
    if (std::regex_match(line, m, type)) {
      EXPECT_EQ(types->count(m[1]), 0u) << "a second TYPE: " << line;
      (*types)[m[1]] = m[2];
      continue;
    }
    EXPECT_TRUE(std::regex_match(line, m, sample)) << "not a sample: " << line;
    if (m.empty()) continue;
    Sample s{m[1], {}, std::stod(m[4])};
    std::string labels = m[3];
    for (std::smatch l; std::regex_search(labels, l, label); labels = l.suffix()) s.labels[l[1]] = l[2];
    const std::string family = std::regex_replace(s.name, std::regex("_(bucket|sum|count)$"), "");
    EXPECT_TRUE(types->count(s.name) != 0 || types->count(family) != 0) << "no TYPE before " << line;
    samples.push_back(s);
  }
  return samples;
}

TEST_P(ServiceOperations, HealthAndMetricsAnswerOnTheAdminListenerOnly) {
  DeployBlog("<h1>blog</h1>\n");
  ASSERT_EQ(Page("blog").first, 200);
  httplib::Client admin(service_->admin_url());
  httplib::Result health = admin.Get("/healthz");
  ASSERT_TRUE(health);
  EXPECT_EQ(health->status, 200);
  EXPECT_EQ(health->body, "ok\n");

  // A request is counted once its answer has gone out, a moment after the
  // client has it: the last counts may lag their answers.
  int status = 0;
  std::string content_type;
  std::map<std::string, std::string> types;
  std::vector<Sample> samples;
  auto value = [&](const std::string& name, const std::map<std::string, std::string>& labels) {
    for (const Sample& s : samples) {
      if (s.name == name && s.labels == labels) return s.value;
    }
    return -1.0;
  };
  WaitFor([&] {
    httplib::Result metrics = admin.Get("/metrics");
    if (!metrics) return false;
    status = metrics->status;
    content_type = metrics->get_header_value("Content-Type");
    samples = ParsePrometheus(metrics->body, &types);
    return value("velmora_requests_total", {{"kind", "upload"}, {"status", "202"}}) >= 1 &&
           value("velmora_requests_total", {{"kind", "api"}, {"status", "200"}}) >= 3 &&
           value("velmora_requests_total", {{"kind", "site"}, {"status", "200"}}) >= 1;
  });
  EXPECT_EQ(status, 200);
  EXPECT_EQ(content_type, "text/plain; version=0.0.4; charset=utf-8");
  EXPECT_EQ(types["velmora_requests_total"], "counter");
  EXPECT_EQ(types["velmora_request_duration_seconds"], "histogram");
  EXPECT_EQ(value("velmora_requests_total", {{"kind", "upload"}, {"status", "202"}}), 1);
  EXPECT_EQ(value("velmora_requests_total", {{"kind", "api"}, {"status", "200"}}), 3);  // login, site/verify, site/set
  EXPECT_EQ(value("velmora_requests_total", {{"kind", "site"}, {"status", "200"}}), 1);
  EXPECT_GT(value("velmora_received_bytes_total", {}), 100);
  EXPECT_GT(value("velmora_sent_bytes_total", {}), 10);
  const store::StoreStats stored = StoreBeside::Ok(Stored()->Stats());
  EXPECT_EQ(value("velmora_stored_blocks", {}), stored.blocks);
  EXPECT_EQ(value("velmora_stored_bytes", {}), stored.bytes);
  EXPECT_EQ(value("velmora_uploads_open", {}), 0);
  EXPECT_EQ(value("velmora_upload_parts_in_flight", {}), 0);
  EXPECT_EQ(value("velmora_collector_runs_total", {}), 0);
  // Each histogram's buckets grow with their bounds up to +Inf, its count.
  for (const std::string kind : {"api", "upload", "site"}) {
    double last = 0;
    for (const Sample& s : samples) {
      if (s.name != "velmora_request_duration_seconds_bucket" || s.labels.at("kind") != kind) continue;
      EXPECT_GE(s.value, last) << kind << " le=" << s.labels.at("le");
      last = s.value;
    }
    EXPECT_EQ(value("velmora_request_duration_seconds_bucket", {{"kind", kind}, {"le", "+Inf"}}),
              value("velmora_request_duration_seconds_count", {{"kind", kind}}));
    EXPECT_GT(last, 0) << kind;
  }
  // The public address does not answer them.
  httplib::Result public_metrics = httplib::Client(service_->url()).Get("/metrics");
  ASSERT_TRUE(public_metrics);
  EXPECT_EQ(public_metrics->status, 404);

  // A database that is no longer in the data directory is not healthy (a
  // PostgreSQL database out of reach: service_postgresql_test.cc).
  if (where().postgresql()) return;
  std::filesystem::rename(data() / "velmora.db", data() / "moved.db");
  health = admin.Get("/healthz");
  ASSERT_TRUE(health);
  EXPECT_EQ(health->status, 503);
  std::filesystem::rename(data() / "moved.db", data() / "velmora.db");
  health = admin.Get("/healthz");
  ASSERT_TRUE(health);
  EXPECT_EQ(health->status, 200);
}

TEST_F(ServiceOperationsOnSqlite, TheAdminListenerCanBeOffAndSaysWhyItCannotListen) {
  StartService({"--admin-listen", "off"});
  EXPECT_EQ(service_->admin_url(), "");
  // An address already taken.
  const int taken = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(taken, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(taken, 1), 0);
  socklen_t size = sizeof address;
  ::getsockname(taken, reinterpret_cast<sockaddr*>(&address), &size);
  const std::string port = std::to_string(ntohs(address.sin_port));
  service_.reset();
  RunResult refused = Run({"serve", "--listen", "127.0.0.1:0", "--admin-listen", "127.0.0.1:" + port});
  ::close(taken);
  EXPECT_TRUE(refused.err.starts_with("Error: admin listener: cannot listen on 127.0.0.1:" + port)) << refused.err;
  EXPECT_EQ(refused.status, 1);
}

TEST_P(ServiceOperations, BadInputToEachAdminCommandIsOneErrorLine) {
  DeployBlog("<h1>blog</h1>\n");
  Admin({"site", "add", "ann@example.com", "fresh"});
  const std::string other_root = ipfs::Cid::Sum(ipfs::kCodecRaw, "elsewhere").String();
  const std::string email_error =
      "invalid email: want one @ and a domain with a dot, without blanks or control characters";
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // backup writes a copy of SQLite's file; PostgreSQL's has tools of its own.
  const std::string pg_dump = "backup: the database is PostgreSQL's: back it up with pg_dump (see the README)";
  auto backup_error = [&](const std::string& sqlite) { return where().postgresql() ? pg_dump : sqlite; };
  const std::vector<Case> cases = {
      {{"user", "token", "bob@example.com"}, "unknown user"},
      {{"user", "token", "ann@example.com", "--label", ""},
       "invalid label: 1 to 64 bytes of UTF-8 text without control characters"},
      {{"user", "token", "ann@example.com", "--label", "a\tb"},
       "invalid label: 1 to 64 bytes of UTF-8 text without control characters"},
      {{"user", "token", "ann@example.com", "--label", std::string(65, 'l')},
       "invalid label: 1 to 64 bytes of UTF-8 text without control characters"},
      {{"user", "token", "ann@example.com", "--name", "x"}, "--name is not a flag of \"user token\""},
      {{"user", "tokens"}, "wrong operands for \"user tokens\" (want: user tokens EMAIL)"},
      {{"user", "tokens", "bob@example.com"}, "unknown user"},
      {{"user", "token", "revoke", "ann@example.com"},
       "wrong operands for \"user token revoke\" (want: user token revoke EMAIL LABEL)"},
      {{"user", "token", "revoke", "ann@example.com", "nothing"}, "the user has no token with this label"},
      {{"user", "token", "revoke", "bob@example.com", "x"}, "unknown user"},
      {{"user", "quota", "ann@example.com"}, "wrong operands for \"user quota\" (want: user quota EMAIL BYTES|none)"},
      {{"user", "quota", "ann@example.com", "10X"}, "invalid size \"10X\" (want bytes, e.g. 500M or 10G)"},
      {{"user", "quota", "ann@example.com", "-5"}, "invalid size \"-5\" (want bytes, e.g. 500M or 10G)"},
      {{"user", "quota", "ann@example.com", "99999999999T"},
       "invalid size \"99999999999T\" (want bytes, e.g. 500M or 10G)"},
      {{"user", "quota", "bob@example.com", "1G"}, "unknown user"},
      {{"user", "pins", "bob@example.com"}, "unknown user"},
      {{"user", "remove", "bob@example.com"}, "unknown user"},
      {{"user", "remove", "ann@example.com", "bob@example.com"},
       "wrong operands for \"user remove\" (want: user remove EMAIL)"},
      {{"user", "add", "ann@"}, email_error},
      {{"site", "history", "nosuch"}, "site not found"},
      {{"site", "history"}, "wrong operands for \"site history\" (want: site history SITE)"},
      {{"site", "rollback", "nosuch"}, "site not found"},
      {{"site", "rollback", "blog"}, "the site's history holds no earlier root"},
      {{"site", "rollback", "fresh"}, "the site's history holds no earlier root"},
      {{"site", "rollback", "blog", other_root}, "root is not in the site's kept history"},
      {{"site", "rollback", "blog", "--keep", "0"}, "invalid --keep \"0\" (want a whole number from 1)"},
      {{"site", "rollback", "blog", "a", "b"},
       "wrong operands for \"site rollback\" (want: site rollback SITE [ROOT])"},
      {{"site", "remove", "nosuch"}, "site not found"},
      {{"site", "remove"}, "wrong operands for \"site remove\" (want: site remove SITE)"},
      {{"gc", "--keep", "many"}, "invalid --keep \"many\" (want a whole number from 1)"},
      {{"gc", "--expire-uploads", "24"}, "invalid duration \"24\" (want e.g. 90s, 30m, 24h or 7d)"},
      {{"gc", "--expire-uploads", "0s"}, "invalid duration \"0s\" (want e.g. 90s, 30m, 24h or 7d)"},
      {{"gc", "now"}, "wrong operands for \"gc\" (want: gc)"},
      {{"gc", "--label", "x"}, "--label is not a flag of \"gc\""},
      {{"backup"}, "wrong operands for \"backup\" (want: backup FILE)"},
      {{"backup", root_.str()}, backup_error("backup: " + root_.str() + " is a directory")},
      {{"backup", (data() / "velmora.db").string()},
       backup_error("backup: " + (data() / "velmora.db").string() + " is the database itself")},
      {{"backup", (root_.path() / "missing" / "copy.db").string()},
       backup_error("backup: cannot write " + (root_.path() / "missing" / "copy.db").string() +
                    ": No such file or directory")},
      {{"check", "everything"}, "wrong operands for \"check\" (want: check)"},
      {{"serve", "--admin-listen", "8788"}, "invalid listen address \"8788\" (want ADDR:PORT, e.g. 127.0.0.1:8787)"},
      {{"serve", "--gc-interval", "hourly"}, "invalid duration \"hourly\" (want e.g. 90s, 30m, 24h or 7d)"},
      {{"serve", "--default-quota", "lots"}, "invalid size \"lots\" (want bytes, e.g. 500M or 10G)"},
      {{"serve", "--keep", "-1"}, "invalid --keep \"-1\" (want a whole number from 1)"},
  };
  const std::string before = Run({"site", "history", "blog"}).out;
  for (const Case& c : cases) {
    RunResult r = Run(c.args);
    EXPECT_EQ(r.out, "") << c.args[0] << " " << c.args[1];
    EXPECT_EQ(r.err, "Error: " + c.err + "\n");
    EXPECT_EQ(r.status, 1);
  }
  EXPECT_EQ(Run({"site", "history", "blog"}).out, before);
  EXPECT_EQ(Lines(Run({"user", "tokens", "ann@example.com"}).out).size(), 2u);
}

}  // namespace
}  // namespace velmora::testing
