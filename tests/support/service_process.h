// velmora-service run as a process for the tests: `serve` on a free port of
// 127.0.0.1 over a data directory or a PostgreSQL database, and its admin
// commands over the same. The service's log (its standard error) goes to a
// file beside the data directory, for the tests to read.
#ifndef VELMORA_TESTS_SUPPORT_SERVICE_PROCESS_H_
#define VELMORA_TESTS_SUPPORT_SERVICE_PROCESS_H_

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/run_binary.h"

namespace velmora::testing {

// Where a velmora-service of the tests keeps its records: the SQLite
// database of a data directory, or the PostgreSQL database of `database`
// ("postgresql://…"), which several processes may serve at once. The data
// directory's place names the service's log in either case.
struct ServiceStore {
  // Implicit: the tests name a data directory where a store goes.
  ServiceStore(std::filesystem::path dir) : data_dir(std::move(dir)) {}
  ServiceStore(std::filesystem::path dir, std::string url) : data_dir(std::move(dir)), database(std::move(url)) {}

  bool postgresql() const { return !database.empty(); }
  // The flags that name it: --data DIR, or --database URL.
  std::vector<std::string> Flags() const;

  std::filesystem::path data_dir;
  std::string database;
};

// The path of velmora-service: VELMORA_TEST_SERVICE_BINARY when set (for
// example the ASan build's, driven by the release build's tests), else the
// one built beside the tests.
std::string ServiceBinary();

// Runs `velmora-service <store's flags> <args...>` and waits for it.
RunResult RunService(const ServiceStore& store, const std::vector<std::string>& args);
// Runs `velmora-service <args...>` with exactly the variables of `env`
// ("NAME=value") and waits for it.
RunResult RunServiceWithEnv(const std::vector<std::string>& env, const std::vector<std::string>& args);

class ServiceProcess {
 public:
  // Starts serving `store` (with `serve_flags` after "serve --listen
  // 127.0.0.1:0 --admin-listen 127.0.0.1:0", the admin listener's flag left
  // out when `serve_flags` has one) and returns once it listens (throws
  // when it does not within 20 seconds). `launcher`, when given, is the
  // command that starts the service (its last word the service's path
  // follows), for example prlimit with a limit.
  explicit ServiceProcess(ServiceStore store, const std::vector<std::string>& serve_flags = {},
                          const std::vector<std::string>& launcher = {});
  // Ends the service with SIGTERM when it still runs.
  ~ServiceProcess();
  ServiceProcess(const ServiceProcess&) = delete;
  ServiceProcess& operator=(const ServiceProcess&) = delete;

  // "http://127.0.0.1:<port>"
  const std::string& url() const { return url_; }
  // The admin listener's address, "http://127.0.0.1:<port>"; "" when it is off.
  const std::string& admin_url() const { return admin_url_; }
  // The port of url().
  int port() const;
  pid_t pid() const { return pid_; }
  // Sends `signal` and waits for the end; returns the exit status, or 128 +
  // the number of the signal that ended it.
  int Signal(int signal);
  // Waits at most `limit` for the service to end by itself (after a signal
  // sent with kill(2)); its status as Signal gives it, or -1 when it still runs.
  int WaitExit(std::chrono::milliseconds limit);
  // The service's log so far.
  std::string Log() const;

 private:
  ServiceStore store_;
  pid_t pid_ = -1;
  std::string url_;
  std::string admin_url_;
};

// The environment of a user whose home is `home` (UserEnv) with the API and
// upload base addresses pointing at `service`, for RunVelmora.
std::map<std::string, std::string> ServiceEnv(const std::string& home, const ServiceProcess& service);

}  // namespace velmora::testing

#endif  // VELMORA_TESTS_SUPPORT_SERVICE_PROCESS_H_
