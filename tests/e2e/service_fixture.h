// The set-up of the end-to-end tests against velmora-service itself: a
// fresh store (a data directory, or a PostgreSQL database) with a user
// (Ann), the service serving it on 127.0.0.1, a temporary home and working
// directory, and the built velmora pointed at the service.
#ifndef VELMORA_TESTS_E2E_SERVICE_FIXTURE_H_
#define VELMORA_TESTS_E2E_SERVICE_FIXTURE_H_

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/backends.h"
#include "tests/e2e/store_beside.h"
#include "tests/e2e/temp_store.h"
#include "tests/support/run_binary.h"
#include "tests/support/service_process.h"
#include "tests/support/store_kind.h"

namespace velmora::testing {

class RealServiceTest : public ::testing::Test {
 protected:
  explicit RealServiceTest(StoreKind kind = StoreKind::kSqlite) : store_(kind, root_.path() / "data") {
    token_ = Admin({"user", "add", "ann@example.com", "--name", "Ann"});
    StartService();
  }

  // Runs an admin command and returns its one line of output.
  std::string Admin(const std::vector<std::string>& args) { return ServiceAdmin(where(), args); }
  // Runs an admin command.
  RunResult Run(const std::vector<std::string>& args) { return RunService(where(), args); }

  // Starts the service, ending the one running first: one serve at a time
  // holds a data directory.
  void StartService(const std::vector<std::string>& serve_flags = {}, const std::vector<std::string>& launcher = {}) {
    service_.reset();
    service_ = std::make_unique<ServiceProcess>(where(), serve_flags, launcher);
    env_ = ServiceEnv(home_.str(), *service_);
  }

  RunResult Velmora(const std::vector<std::string>& args, const std::string& input = "",
                    const std::filesystem::path& cwd = {}) {
    return RunVelmora({.args = args, .input = input, .cwd = cwd.empty() ? work_.str() : cwd.string(), .env = env_});
  }

  void LogIn() {
    RunResult r = Velmora({"login"}, token_ + "\n");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
  }

  // The project file `init` would write for a site.
  void ProjectFile(const std::filesystem::path& dir, const std::string& id, const std::string& site, bool spa) {
    WriteText(dir / "velmora.config.json", "{\n  \"id\": \"" + id + "\",\n  \"site\": \"" + site +
                                               "\",\n  \"public\": \"public\",\n  \"spa\": " +
                                               (spa ? "true" : "false") + ",\n  \"version\": 0\n}");
  }

  // The project file of a site that is no single-page app, and a public
  // directory holding `page` as its index.html.
  void Project(const std::filesystem::path& dir, const std::string& id, const std::string& site,
               const std::string& page) {
    ProjectFile(dir, id, site, false);
    WriteText(dir / "public" / "index.html", page);
  }

  // What `read` gives once a change that another process (an admin
  // command) made has reached the service: on SQLite every request sees
  // every change, so the first read; on PostgreSQL a change notice carries
  // it, so the first read equal to `expected` within a second, else the
  // last one.
  template <typename Read, typename T>
  T Settled(Read read, const T& expected) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    T got = read();
    while (where().postgresql() && got != expected && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      got = read();
    }
    return got;
  }

  // What the service keeps, read through its store.
  StoreBeside Stored() { return StoreBeside(where()); }

  const ServiceStore& where() const { return store_.where(); }
  // The data directory (of the SQLite store).
  std::filesystem::path data() const { return where().data_dir; }

  TempDir root_;
  TempStore store_;
  TempDir home_;
  TempDir work_;
  std::string token_;
  std::unique_ptr<ServiceProcess> service_;
  std::map<std::string, std::string> env_;
};

// A suite of `Fixture` (RealServiceTest or one made from it) whose cases
// run on both stores (TEST_P, and VELMORA_SERVICE_ON_BOTH_STORES for the
// suite).
template <typename Fixture>
class OnBothStores : public Fixture, public ::testing::WithParamInterface<StoreKind> {
 protected:
  OnBothStores() : Fixture(GetParam()) {}
};

}  // namespace velmora::testing

#endif  // VELMORA_TESTS_E2E_SERVICE_FIXTURE_H_
