// The two services the end-to-end tests can point velmora at: the fake of
// tests/support, which logs every request and can be told to fail, and
// velmora-service itself, run as a process over a fresh store (a data
// directory, or a PostgreSQL database).
// A test written against `Backend` runs unchanged on either; the names the
// fake makes up (user id, token, site ids) come from the backend, so that
// the same exact lines can be asserted on both.
#ifndef VELMORA_TESTS_E2E_BACKENDS_H_
#define VELMORA_TESTS_E2E_BACKENDS_H_

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "tests/e2e/store_beside.h"
#include "tests/e2e/temp_store.h"
#include "tests/support/fake_service.h"
#include "tests/support/run_binary.h"
#include "tests/support/service_process.h"

namespace velmora::testing {

// Runs an admin command of velmora-service and returns its one line of output.
inline std::string ServiceAdmin(const ServiceStore& store, const std::vector<std::string>& args) {
  RunResult r = RunService(store, args);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  return r.out.empty() ? "" : r.out.substr(0, r.out.size() - 1);
}

class Backend {
 public:
  virtual ~Backend() = default;
  // The API and upload base address.
  virtual std::string url() const = 0;
  // Adds a user. The fake takes `wanted` as it is; the service keeps the
  // email and name and answers with the token and user id it made.
  virtual FakeUser AddUser(const FakeUser& wanted) = 0;
  // Gives `user` a site named `wanted.site` and returns its id (the fake's
  // is `wanted.id`).
  virtual std::string AddSite(const FakeUser& user, const FakeSite& wanted) = 0;
  // The root the backend holds for a site of `user`, "" before any deploy.
  virtual std::string SiteRoot(const FakeUser& user, const std::string& id) const = 0;
  // The root of the user's pin called `name`, "" when there is none.
  virtual std::string PinnedRoot(const FakeUser& user, const std::string& name) const = 0;
  // The fake, whose request log the tests read; null for the service.
  virtual FakeService* fake() { return nullptr; }
};

class FakeBackend : public Backend {
 public:
  std::string url() const override { return service_.url(); }
  FakeUser AddUser(const FakeUser& wanted) override {
    service_.AddUser(wanted);
    return wanted;
  }
  std::string AddSite(const FakeUser& user, const FakeSite& wanted) override {
    service_.AddSite(AnsweredToken(user), wanted);
    return wanted.id;
  }
  std::string SiteRoot(const FakeUser& user, const std::string& id) const override {
    for (const FakeSite& site : service_.Sites(AnsweredToken(user))) {
      if (site.id == id) return site.cid;
    }
    return "";
  }
  // The fake keeps the blocks of a request, not named pins: the root named
  // at the last init of that name whose upload holds the whole DAG.
  std::string PinnedRoot(const FakeUser&, const std::string& name) const override {
    std::string root;
    const std::vector<LoggedRequest> inits = service_.Requests("/init");
    for (std::size_t i = 0; i < inits.size(); ++i) {
      const std::string head = R"({"name":")" + name + R"(","root":")";
      if (inits[i].body.starts_with(head) && service_.Complete("req-" + std::to_string(i + 1))) {
        root = inits[i].body.substr(head.size(), inits[i].body.size() - head.size() - 2);
      }
    }
    return root;
  }
  FakeService* fake() override { return &service_; }

 private:
  static std::string AnsweredToken(const FakeUser& user) {
    return user.access_token.empty() ? user.token : user.access_token;
  }

  FakeService service_;
};

class ServiceBackend : public Backend {
 public:
  explicit ServiceBackend(StoreKind kind) : store_(kind, root_.path() / "data"), process_(Where()) {}
  std::string url() const override { return process_.url(); }
  FakeUser AddUser(const FakeUser& wanted) override {
    FakeUser user = wanted;
    user.token = ServiceAdmin(Where(), {"user", "add", wanted.email, "--name", wanted.display_name});
    user.uid = StoreBeside(Where()).Uid(wanted.email);
    user.access_token = "";
    return user;
  }
  std::string AddSite(const FakeUser& user, const FakeSite& wanted) override {
    return ServiceAdmin(Where(), {"site", "add", user.email, wanted.site});
  }
  std::string SiteRoot(const FakeUser& user, const std::string& id) const override {
    std::optional<store::Site> site = StoreBeside(Where()).Site(id);
    return site && site->owner_email == user.email ? site->root : "";
  }
  std::string PinnedRoot(const FakeUser& user, const std::string& name) const override {
    for (const store::Pin& pin : StoreBeside(Where()).Pins(user.email)) {
      if (pin.name == name) return pin.root;
    }
    return "";
  }

 private:
  const ServiceStore& Where() const { return store_.where(); }

  TempDir root_;
  TempStore store_;
  ServiceProcess process_;
};

// velmora-service keeps its records in SQLite (kService) or PostgreSQL
// (kServiceOnPostgresql).
enum class BackendKind { kFake, kService, kServiceOnPostgresql };

inline std::unique_ptr<Backend> MakeBackend(BackendKind kind) {
  if (kind == BackendKind::kFake) return std::make_unique<FakeBackend>();
  return std::make_unique<ServiceBackend>(kind == BackendKind::kService ? StoreKind::kSqlite : StoreKind::kPostgresql);
}

// "Fake", "Service" or "ServiceOnPostgresql": the case is named after its
// backend ("Suite.Case/Fake"), so that a filter can pick the cases of one.
inline void PrintTo(BackendKind kind, std::ostream* os) {
  *os << (kind == BackendKind::kFake ? "Fake" : kind == BackendKind::kService ? "Service" : "ServiceOnPostgresql");
}

// The fake and velmora-service: for what velmora does whatever the
// service keeps.
#define VELMORA_ON_BOTH_BACKENDS(suite)                                                             \
  INSTANTIATE_TEST_SUITE_P(, suite, ::testing::Values(BackendKind::kFake, BackendKind::kService), \
                           ::testing::PrintToStringParamName())
// The fake and velmora-service on each of its stores: for what the
// service's store takes part in (accounts, sites, uploads and pins).
#define VELMORA_ON_EVERY_BACKEND(suite)                                                         \
  INSTANTIATE_TEST_SUITE_P(, suite,                                                             \
                           ::testing::Values(BackendKind::kFake, BackendKind::kService,          \
                                             BackendKind::kServiceOnPostgresql),                \
                           ::testing::PrintToStringParamName())

}  // namespace velmora::testing

#endif  // VELMORA_TESTS_E2E_BACKENDS_H_
