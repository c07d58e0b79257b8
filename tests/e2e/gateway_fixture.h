// The set-up of the end-to-end tests of velmora-service's gateway: sites of
// Ann's deployed with the real velmora binary, and plain HTTP requests to
// the service's one address under any Host.
#ifndef VELMORA_TESTS_E2E_GATEWAY_FIXTURE_H_
#define VELMORA_TESTS_E2E_GATEWAY_FIXTURE_H_

#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <map>
#include <string>

#include "tests/e2e/service_fixture.h"

namespace velmora::testing {

// The files of an example site: its public directory.
inline std::filesystem::path Example(const std::string& name) {
  return std::filesystem::path(VELMORA_SOURCE_DIR) / "examples" / name / "public";
}

inline std::string File(const std::string& example, const std::string& path) {
  return ReadText(Example(example) / path);
}

class GatewayTest : public RealServiceTest {
 protected:
  explicit GatewayTest(StoreKind kind = StoreKind::kSqlite) : RealServiceTest(kind) { LogIn(); }

  // A project of a new site `name` of Ann's with `public_dir`'s files
  // (copied); returns the project's directory.
  std::filesystem::path NewProject(const std::string& name, const std::filesystem::path& public_dir, bool spa) {
    const std::string id = Admin({"site", "add", "ann@example.com", name});
    ids_[name] = id;
    const std::filesystem::path project = work_.path() / name;
    std::filesystem::create_directories(project);
    std::filesystem::copy(public_dir, project / "public", std::filesystem::copy_options::recursive);
    ProjectFile(project, id, name, spa);
    return project;
  }

  // Deploys `public_dir` (copied) as a new site `name` of Ann's; returns the root CID.
  std::string Deploy(const std::string& name, const std::filesystem::path& public_dir, bool spa) {
    const std::filesystem::path project = NewProject(name, public_dir, spa);
    RunResult r = Velmora({"deploy"}, "", project);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    return Stored().SiteRoot(ids_[name]);
  }

  httplib::Result Fetch(const std::string& method, const std::string& host, const std::string& target,
                        const httplib::Headers& extra = {}) {
    httplib::Client client(service_->url());
    client.set_read_timeout(60);
    httplib::Headers headers = extra;
    headers.emplace("Host", host);
    if (method == "HEAD") return client.Head(target.c_str(), headers);
    if (method == "POST") return client.Post(target.c_str(), headers, "", "text/plain");
    return client.Get(target.c_str(), headers);
  }

  // `name` with the service's port, as a browser sends it in Host.
  std::string Host(const std::string& name) const { return name + ":" + std::to_string(service_->port()); }

  std::map<std::string, std::string> ids_;  // of the sites made, by name
};

}  // namespace velmora::testing

#endif  // VELMORA_TESTS_E2E_GATEWAY_FIXTURE_H_
