// The PostgreSQL server of the tests: a throwaway cluster made with initdb in
// a fresh folder under the system's temporary directory and run with pg_ctl
// on a free port of 127.0.0.1 (TCP only, no Unix socket), fsync off, TLS on
// with a certificate made for it, password logins for the superuser
// "postgres". When the tests run as root, initdb and pg_ctl run as the
// system's "postgres" user, as PostgreSQL refuses root.
//
// One cluster serves a whole test run: the CTest fixture "postgresql"
// starts it (postgresql-test-cluster start) before the first test that
// needs it and stops it after the last, and records where it runs in a
// state file that every test process reads (TestCluster). A test program
// run on its own, without CTest, starts a cluster of its own on first use
// and stops it when it ends.
//
// Each test works in a database of its own, made fresh from a template
// (CreateDatabase) and dropped afterwards.
//
// Thread safety: a cluster is used by one thread at a time.
#ifndef VELMORA_TESTS_SUPPORT_POSTGRES_CLUSTER_H_
#define VELMORA_TESTS_SUPPORT_POSTGRES_CLUSTER_H_

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace velmora::testing {

class PostgresCluster {
 public:
  // Makes a cluster and starts it. Throws std::runtime_error, with the end
  // of initdb's or pg_ctl's log, when it cannot.
  static std::unique_ptr<PostgresCluster> Create();
  // The cluster that `state_file` describes (running or not), to use or
  // to stop; null when there is no such file. It is not stopped when the
  // object goes.
  static std::unique_ptr<PostgresCluster> Load(const std::filesystem::path& state_file);
  // Stops the cluster when this object made it (not when it was loaded)
  // and still owns it.
  ~PostgresCluster();
  PostgresCluster(const PostgresCluster&) = delete;
  PostgresCluster& operator=(const PostgresCluster&) = delete;

  // Whether the server answers a query (within a few seconds).
  bool Answers() const;
  // Writes what Load reads (mode 0600: it holds the password).
  void Save(const std::filesystem::path& state_file) const;
  // Hands the cluster over: it runs on after this object goes, until Stop.
  void Detach() { owned_ = false; }
  // Stops the server (immediately: nothing in it is kept) and removes its
  // folder.
  void Stop();
  // Stops the server as an administrator would (its clients disconnected,
  // what they committed kept), and starts it again on the same port.
  void StopServer();
  void StartServer();

  int port() const { return port_; }
  const std::string& password() const { return password_; }
  // The server's certificate, for sslrootcert.
  std::filesystem::path certificate() const { return folder_ / "server.crt"; }
  // "postgresql://postgres:<password>@127.0.0.1:<port>/<database>" with
  // `options` ("sslmode=disable") as its query when given.
  std::string Url(const std::string& database, const std::string& options = "sslmode=disable") const;

  // Runs `sql` through psql on `database`; returns what it prints (tuples
  // only, unaligned). Throws when psql fails.
  std::string Sql(const std::string& database, const std::string& sql) const;

  // A fresh database, copied from the template `template_name`, whose name
  // it returns. The template is made once per cluster from an empty
  // database, by the first test process that asks for it: `fill` gets the
  // template's URL, must close every connection it opened, and throws on
  // failure (the template is then dropped again).
  std::string CreateDatabase(const std::string& template_name, const std::function<void(const std::string&)>& fill);
  // A fresh database with nothing in it (from template0).
  std::string CreateEmptyDatabase();
  // Drops a database, ending the connections that still use it.
  void DropDatabase(const std::string& name);

 private:
  PostgresCluster() = default;
  // Starts the server on a free port.
  void Start();
  // pg_ctl stop with the shutdown mode `mode` ("fast", "immediate").
  void StopServerNow(const std::string& mode);
  std::string CopyDatabase(const std::string& source);

  std::filesystem::path folder_;  // holds data/, the certificate, the logs and the template lock
  int port_ = 0;
  std::string password_;
  bool owned_ = true;
};

// The cluster of this test run: the one the CTest fixture started, else one
// started for this process (stopped when the process exits). Throws when
// neither is possible.
PostgresCluster& TestCluster();

// Where the CTest fixture's cluster is recorded.
std::filesystem::path TestClusterStateFile();

}  // namespace velmora::testing

#endif  // VELMORA_TESTS_SUPPORT_POSTGRES_CLUSTER_H_
