// The set-up shared by the end-to-end tests of the commands that talk to the
// service: a user on a backend (the fake service, or velmora-service too),
// a temporary home and working directory, and the built binary pointed at
// the backend.
#ifndef VELMORA_TESTS_E2E_SITES_FIXTURE_H_
#define VELMORA_TESTS_E2E_SITES_FIXTURE_H_

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "codec/base64.h"
#include "tests/e2e/backends.h"
#include "tests/support/fake_service.h"
#include "tests/support/run_binary.h"

namespace velmora::testing {

inline constexpr const char* kToken = "vm_sitestoken0000000000";

// The root CID from the "🚚 Root CID generated" line of a run's output, or "".
inline std::string RootCid(const std::string& out) {
  const std::string marker = "🚚 Root CID generated ";
  std::size_t at = out.find(marker);
  if (at == std::string::npos) return "";
  at += marker.size();
  return out.substr(at, out.find('\n', at) - at);
}

// "METHOD /path" of every request the fake service received, in order.
inline std::vector<std::string> Calls(const FakeService& fake) {
  std::vector<std::string> calls;
  for (const LoggedRequest& r : fake.Requests()) calls.push_back(r.method + " " + r.path);
  return calls;
}

// A user (Ann) on a backend, a temporary home and working directory, and
// the built binary pointed at the backend.
class ClientTest : public ::testing::Test {
 protected:
  explicit ClientTest(std::unique_ptr<Backend> backend) : backend_(std::move(backend)) {
    user_ = backend_->AddUser(
        {.token = kToken, .uid = "u1", .email = "ann@example.com", .display_name = "Ann", .access_token = ""});
    env_ = UserEnv(home_.str());
    env_["VELMORA_API_URL"] = backend_->url();
    env_["VELMORA_UPLOAD_URL"] = backend_->url();
  }

  // Stores the user's credentials, as `login` would, with `access_token`
  // in place of the user's own token when given.
  void LogIn(const std::string& access_token = "") {
    WriteText(home_.path() / ".velmora" / "creds.json",
              codec::Base64Encode(R"({"uid":")" + user_.uid + R"(","email":")" + user_.email +
                                  R"(","displayName":")" + user_.display_name + R"(","accessToken":")" +
                                  (access_token.empty() ? user_.token : access_token) + R"("})"));
  }

  RunResult Velmora(const std::vector<std::string>& args, const std::string& input = "") {
    return RunVelmora({.args = args, .input = input, .cwd = work_.str(), .env = env_});
  }

  std::filesystem::path ProjectFile() const { return work_.path() / "velmora.config.json"; }

  std::unique_ptr<Backend> backend_;
  FakeUser user_;
  TempDir home_;
  TempDir work_;
  std::map<std::string, std::string> env_;
};

// On the fake service alone, for what only the fake can do: its request
// log and its faults.
class SitesTest : public ClientTest {
 protected:
  SitesTest() : ClientTest(std::make_unique<FakeBackend>()), service_(*backend_->fake()) {}

  std::vector<std::string> ServiceCalls() const { return Calls(service_); }

  FakeService& service_;
};

// Once on the fake service and once on velmora-service, or on
// velmora-service over each of its stores (see VELMORA_ON_BOTH_BACKENDS and
// VELMORA_ON_EVERY_BACKEND).
class OnBothTest : public ClientTest, public ::testing::WithParamInterface<BackendKind> {
 protected:
  OnBothTest() : ClientTest(MakeBackend(GetParam())) {}
};

}  // namespace velmora::testing

#endif  // VELMORA_TESTS_E2E_SITES_FIXTURE_H_
