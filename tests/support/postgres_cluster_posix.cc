/*
 * Builds, starts, stops and shares the tests' throwaway PostgreSQL cluster. Create makes a private
 * temporary folder and writes a random password. It then runs initdb and openssl through
 * RunAsServerUser, appends kSettings and starts the server on a free port. Save and Load pass
 * folder, port and password between processes through a state file. CreateDatabase builds a named
 * template once under a file lock, then copies it into a fresh database per call; TestCluster
 * keeps one cluster per process in a function-local static.
 */
#include "tests/support/postgres_cluster.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "tests/support/child_io_posix.h"
#include "tests/support/socket_posix.h"

namespace velmora::testing {
namespace {

const std::filesystem::path kBinDir = VELMORA_PG_BINDIR;

// Who runs initdb and the server: this process's user, or the system's
// "postgres" user when this process is root (PostgreSQL refuses root).
struct ServerUser {
  bool switch_to = false;
  uid_t uid = 0;
  gid_t gid = 0;
};

ServerUser TheServerUser() {
  // Not root: switch_to stays false and the children run as this user.
  if (::geteuid() != 0) return {};
  const passwd* pw = ::getpwnam("postgres");
  if (pw == nullptr) {
    throw std::runtime_error("the tests run as root and need the user \"postgres\" (sh scripts/install-deps)");
  }
  return {true, pw->pw_uid, pw->pw_gid};
}

std::string Tail(const std::filesystem::path& log) {
  std::ifstream in(log);
  std::stringstream all;
  all << in.rdbuf();
  std::string text = all.str();
  // Keeps the last 2000 bytes: a 5000-byte log yields the bytes from offset 3000 on.
  return text.size() > 2000 ? text.substr(text.size() - 2000) : text;
}

// Runs `args` as the server's user in `folder`, its output appended to
// `log`; throws with the log's end when it fails.
void RunAsServerUser(const std::filesystem::path& folder, std::vector<std::string> args,
                     const std::filesystem::path& log) {
  const ServerUser user = TheServerUser();
  const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (out < 0) throw std::runtime_error("cannot write " + log.string());
  if (user.switch_to && ::fchown(out, user.uid, user.gid) != 0) {
    ::close(out);
    throw std::runtime_error("cannot hand " + log.string() + " to postgres");
  }
  std::vector<char*> argv;
  // args is taken by value, so its strings stay alive and writable for argv until execve.
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::string home = "HOME=" + folder.string();
  // The child gets only this environment: HOME in the folder, a fixed PATH and the C locale.
  std::vector<char*> envp = {home.data(), const_cast<char*>("PATH=/usr/bin:/bin"), const_cast<char*>("LANG=C"),
                             nullptr};
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // Groups are dropped and the gid set before the uid, since after setuid the process may no
    // longer change them; failing to switch exits with 126.
    if (user.switch_to && (::setgroups(0, nullptr) != 0 || ::setgid(user.gid) != 0 || ::setuid(user.uid) != 0)) {
      ::_exit(126);
    }
    const int in = ::open("/dev/null", O_RDONLY);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(out, 2);
    if (::chdir(folder.c_str()) != 0) ::_exit(126);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(out);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Any nonzero exit (126 for a failed switch or chdir, 127 for a failed execve) or death by
  // signal throws with the log's tail.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error(args[0] + " failed:\n" + Tail(log));
  }
}

std::string RandomWord(std::size_t length) {
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device seed;
  std::mt19937_64 random(seed());
  std::string word;
  for (std::size_t i = 0; i < length; ++i) word += kLetters[random() % 36];
  return word;
}

// Names that tests give databases, written into SQL as they stand.
void CheckName(const std::string& name) {
  for (char c : name) {
    // Only lower-case letters, digits and underscores pass, so a checked name cannot close a quote
    // or add a statement to the SQL it is spliced into.
    if (!std::islower(static_cast<unsigned char>(c)) && !std::isdigit(static_cast<unsigned char>(c)) && c != '_') {
      throw std::runtime_error("database names of the tests are lower-case words: " + name);
    }
  }
}

const char* const kSettings = R"(
# The tests' throwaway cluster: loopback TCP only, nothing kept on a crash.
listen_addresses = '127.0.0.1'
unix_socket_directories = ''
fsync = off
synchronous_commit = off
full_page_writes = off
max_connections = 200
ssl = on
ssl_cert_file = '../server.crt'
ssl_key_file = '../server.key'
)";

}  // namespace

std::unique_ptr<PostgresCluster> PostgresCluster::Create() {
  if (!std::filesystem::exists(kBinDir / "initdb")) {
    throw std::runtime_error("PostgreSQL's initdb is not in " + kBinDir.string() + " (sh scripts/install-deps)");
  }
  std::unique_ptr<PostgresCluster> cluster(new PostgresCluster);
  std::string folder = (std::filesystem::temp_directory_path() / "velmora-postgresql-XXXXXX").string();
  if (::mkdtemp(folder.data()) == nullptr) throw std::runtime_error("cannot make a folder for PostgreSQL");
  cluster->folder_ = folder;
  const ServerUser user = TheServerUser();
  if (user.switch_to && ::chown(folder.c_str(), user.uid, user.gid) != 0) {
    throw std::runtime_error("cannot hand " + folder + " to postgres");
  }
  cluster->password_ = RandomWord(24);
  const std::filesystem::path password_file = cluster->folder_ / "password";
  {
    // O_EXCL refuses an existing file; the file is handed to postgres so initdb, running as that
    // user, can read it.
    const int fd = ::open(password_file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 || ::write(fd, cluster->password_.data(), cluster->password_.size()) < 0 ||
        (user.switch_to && ::fchown(fd, user.uid, user.gid) != 0)) {
      throw std::runtime_error("cannot write " + password_file.string());
    }
    ::close(fd);
  }
  const std::filesystem::path log = cluster->folder_ / "setup.log";
  RunAsServerUser(cluster->folder_,
                  {(kBinDir / "initdb").string(), "-D", (cluster->folder_ / "data").string(), "-U", "postgres",
                   "--pwfile=" + password_file.string(), "--auth=scram-sha-256", "-E", "UTF8", "--locale=C",
                   "--no-sync", "--no-instructions"},
                  log);
  // openssl also runs as the server user, so the key it writes belongs to the user the server runs
  // as.
  RunAsServerUser(cluster->folder_,
                  {"/usr/bin/openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                   "-nodes", "-days", "7", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                   "-keyout", (cluster->folder_ / "server.key").string(), "-out", cluster->certificate().string()},
                  log);
  // Appended settings come after initdb's own lines, and in postgresql.conf a later setting of the
  // same name wins.
  std::ofstream(cluster->folder_ / "data" / "postgresql.conf", std::ios::app) << kSettings;
  cluster->Start();
  return cluster;
}

void PostgresCluster::Start() {
  // The port is free when chosen but may be taken before the server binds
  // it: then the next one.
  for (int attempt = 1;; ++attempt) {
    port_ = FreeLoopbackPort();
    try {
      StartServer();
      return;
    } catch (const std::runtime_error&) {
      // Retries on a fresh port only when the server log shows a bind failure, at most three
      // attempts; any other failure propagates.
      if (attempt == 3 || Tail(folder_ / "server.log").find("could not bind") == std::string::npos) throw;
    }
  }
}

void PostgresCluster::StartServer() {
  // -o passes "-p PORT" to the server; -w waits up to 60 seconds (-t) until it accepts
  // connections, and a timeout makes pg_ctl fail.
  RunAsServerUser(folder_,
                  {(kBinDir / "pg_ctl").string(), "-D", (folder_ / "data").string(), "-l",
                   (folder_ / "server.log").string(), "-o", "-p " + std::to_string(port_), "-w", "-t", "60", "start"},
                  folder_ / "setup.log");
}

void PostgresCluster::StopServer() { StopServerNow("fast"); }

void PostgresCluster::StopServerNow(const std::string& mode) {
  RunAsServerUser(folder_,
                  {(kBinDir / "pg_ctl").string(), "-D", (folder_ / "data").string(), "-m", mode, "-w", "stop"},
                  folder_ / "setup.log");
}

std::unique_ptr<PostgresCluster> PostgresCluster::Load(const std::filesystem::path& state_file) {
  std::ifstream in(state_file);
  if (!in) return nullptr;
  std::unique_ptr<PostgresCluster> cluster(new PostgresCluster);
  std::string folder;
  // The first line is the folder, read whole; then port and password, as Save writes them.
  if (!std::getline(in, folder) || !(in >> cluster->port_ >> cluster->password_)) {
    throw std::runtime_error("unreadable " + state_file.string());
  }
  cluster->folder_ = folder;
  // A loaded cluster is never stopped by its destructor, only by an explicit Stop.
  cluster->owned_ = false;
  return cluster;
}

void PostgresCluster::Save(const std::filesystem::path& state_file) const {
  const int fd = ::open(state_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const std::string text = folder_.string() + "\n" + std::to_string(port_) + "\n" + password_ + "\n";
  if (fd < 0 || ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
    throw std::runtime_error("cannot write " + state_file.string());
  }
  ::close(fd);
}

PostgresCluster::~PostgresCluster() {
  if (!owned_) return;
  try {
    Stop();
  } catch (const std::runtime_error&) {
    // The folder is left behind; nothing else can be done at exit.
  }
}

void PostgresCluster::Stop() {
  if (folder_.empty()) return;
  // Nothing in it is kept: no need to write anything out first.
  if (std::filesystem::exists(folder_ / "data" / "postmaster.pid")) StopServerNow("immediate");
  std::error_code ec;
  // Removal errors land in ec and are ignored; clearing folder_ makes a second Stop and the
  // destructor do nothing.
  std::filesystem::remove_all(folder_, ec);
  folder_.clear();
}

std::string PostgresCluster::Url(const std::string& database, const std::string& options) const {
  // Url("db") gives ".../db?sslmode=disable"; an empty options string leaves out the "?".
  return "postgresql://postgres:" + password_ + "@127.0.0.1:" + std::to_string(port_) + "/" + database +
         (options.empty() ? "" : "?" + options);
}

bool PostgresCluster::Answers() const {
  // -tA prints bare rows, so a working server prints "1\n"; connect_timeout=5 bounds the wait for
  // an unreachable one.
  RunResult r = RunProgram({(kBinDir / "psql").string(), "-X", "-q", "-tA", "-c", "SELECT 1",
                            Url("postgres", "sslmode=disable&connect_timeout=5")},
                           {"PATH=/usr/bin:/bin", "LANG=C"});
  return r.status == 0 && r.out == "1\n";
}

std::string PostgresCluster::Sql(const std::string& database, const std::string& sql) const {
  // ON_ERROR_STOP=1 makes psql exit nonzero on an SQL error, and client_min_messages=warning keeps
  // notices out of stderr.
  RunResult r = RunProgram({(kBinDir / "psql").string(), "-X", "-q", "-tA", "-v", "ON_ERROR_STOP=1", "-c", sql,
                            Url(database)},
                           {"PATH=/usr/bin:/bin", "LANG=C", "PGOPTIONS=-c client_min_messages=warning"});
  if (r.status != 0) throw std::runtime_error("psql on " + database + ": " + sql + "\n" + r.err);
  return r.out;
}

std::string PostgresCluster::CreateDatabase(const std::string& template_name,
                                            const std::function<void(const std::string&)>& fill) {
  CheckName(template_name);
  // Test processes running side by side make the template once: the
  // first holds the lock while it does.
  const std::filesystem::path lock_file = folder_ / "template.lock";
  const int lock = ::open(lock_file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  // flock serializes template creation across test processes; the lock is released when the
  // descriptor is closed, on every path below.
  if (lock < 0 || ::flock(lock, LOCK_EX) != 0) throw std::runtime_error("cannot lock " + lock_file.string());
  try {
    // The count is "1\n" only when the template already exists; otherwise this process creates and
    // fills it, dropping it again if fill throws so the next caller starts over.
    if (Sql("postgres", "SELECT count(*) FROM pg_database WHERE datname = '" + template_name + "'") != "1\n") {
      Sql("postgres", "CREATE DATABASE " + template_name + " TEMPLATE template0");
      try {
        fill(Url(template_name));
      } catch (...) {
        DropDatabase(template_name);
        throw;
      }
    }
  } catch (...) {
    ::close(lock);
    throw;
  }
  ::close(lock);
  // The copy runs after the lock is released, so processes copy the template side by side.
  return CopyDatabase(template_name);
}

std::string PostgresCluster::CreateEmptyDatabase() { return CopyDatabase("template0"); }

std::string PostgresCluster::CopyDatabase(const std::string& source) {
  static std::atomic<int> counter{0};
  // The pid and a per-process counter make names unique among processes sharing the cluster: the
  // first copy in process 4711 is test_4711_1.
  const std::string name = "test_" + std::to_string(::getpid()) + "_" + std::to_string(++counter);
  // A file copy of a template as small as the tests' is quicker than its
  // copy through the write-ahead log.
  Sql("postgres", "CREATE DATABASE " + name + " TEMPLATE " + source + " STRATEGY FILE_COPY");
  return name;
}

void PostgresCluster::DropDatabase(const std::string& name) {
  CheckName(name);
  // IF EXISTS makes dropping an absent database a no-op; FORCE ends its open connections first.
  Sql("postgres", "DROP DATABASE IF EXISTS " + name + " WITH (FORCE)");
}

std::filesystem::path TestClusterStateFile() { return VELMORA_TEST_POSTGRESQL_STATE; }

PostgresCluster& TestCluster() {
  static std::unique_ptr<PostgresCluster> cluster = [] {
    std::unique_ptr<PostgresCluster> shared = PostgresCluster::Load(TestClusterStateFile());
    // A state file whose server no longer answers is passed over for a cluster of this process's
    // own, which the static unique_ptr stops at exit.
    return shared && shared->Answers() ? std::move(shared) : PostgresCluster::Create();
  }();
  return *cluster;
}

}  // namespace velmora::testing
