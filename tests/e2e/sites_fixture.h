// The set-up shared by the `init` and `deploy` end-to-end tests: a fake
// service with one user, a temporary home and working directory, and the
// built binary pointed at the fake.
#ifndef VELMORA_TESTS_E2E_SITES_FIXTURE_H_
#define VELMORA_TESTS_E2E_SITES_FIXTURE_H_

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "codec/base64.h"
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

class SitesTest : public ::testing::Test {
 protected:
  SitesTest() {
    service_.AddUser({.token = kToken, .uid = "u1", .email = "ann@example.com", .display_name = "Ann", .access_token = ""});
    env_ = UserEnv(home_.str());
    env_["VELMORA_API_URL"] = service_.url();
    env_["VELMORA_UPLOAD_URL"] = service_.url();
  }

  // Stores the credentials of the fake's user, as `login` would.
  void LogIn(const std::string& access_token = kToken) {
    WriteText(home_.path() / ".velmora" / "creds.json",
              codec::Base64Encode(R"({"uid":"u1","email":"ann@example.com","displayName":"Ann","accessToken":")" +
                                  access_token + R"("})"));
  }

  RunResult Velmora(const std::vector<std::string>& args, const std::string& input = "") {
    return RunVelmora({.args = args, .input = input, .cwd = work_.str(), .env = env_});
  }

  // "METHOD /path" of every request the fake service received, in order.
  std::vector<std::string> ServiceCalls() const {
    std::vector<std::string> calls;
    for (const LoggedRequest& r : service_.Requests()) calls.push_back(r.method + " " + r.path);
    return calls;
  }

  std::filesystem::path ProjectFile() const { return work_.path() / "velmora.config.json"; }

  FakeService service_;
  TempDir home_;
  TempDir work_;
  std::map<std::string, std::string> env_;
};

}  // namespace velmora::testing

#endif  // VELMORA_TESTS_E2E_SITES_FIXTURE_H_
