// The set-up of the tests of velmora-service as an operator runs it for
// others: the service with Ann logged in, her site "blog", and what the
// tests do again and again: deploy a page with the real velmora, fetch a
// site's page through the gateway, run an admin command, send the API's
// upload requests by hand.
#ifndef VELMORA_TESTS_E2E_OPERATOR_FIXTURE_H_
#define VELMORA_TESTS_E2E_OPERATOR_FIXTURE_H_

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "ipfs/cid.h"
#include "tests/e2e/pin_helpers.h"
#include "tests/e2e/service_fixture.h"
#include "tests/e2e/sites_fixture.h"
#include "tests/e2e/upload_parts.h"

namespace velmora::testing {

class OperatorTest : public RealServiceTest {
 protected:
  explicit OperatorTest(StoreKind kind = StoreKind::kSqlite) : RealServiceTest(kind) {
    blog_ = Admin({"site", "add", "ann@example.com", "blog"});
    LogIn();
  }

  // Deploys `page` (as index.html, beside `files` of the public directory)
  // to the site `site` of id `id` with the real velmora; returns the root.
  std::string Deploy(const std::string& site, const std::string& id, const std::string& page, bool spa = false,
                     const std::vector<std::pair<std::string, std::string>>& files = {}) {
    const std::filesystem::path project = work_.path() / site;
    std::filesystem::remove_all(project);
    ProjectFile(project, id, site, spa);
    WriteText(project / "public" / "index.html", page);
    for (const auto& [name, text] : files) WriteText(project / "public" / name, text);
    RunResult r = Velmora({"deploy"}, "", project);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    return RootCid(r.out);
  }

  // Deploys `page` to Ann's blog.
  std::string DeployBlog(const std::string& page, bool spa = false) { return Deploy("blog", blog_, page, spa); }

  httplib::Result Fetch(const std::string& host, const std::string& target) {
    httplib::Client client(service_->url());
    client.set_read_timeout(60);
    return client.Get(target.c_str(), {{"Host", host + ":" + std::to_string(service_->port())}});
  }

  // The status and body of `target` on the host of site `site`.
  std::pair<int, std::string> Page(const std::string& site, const std::string& target = "/") {
    httplib::Result res = Fetch(site + ".localhost", target);
    return res ? std::make_pair(res->status, res->body) : std::make_pair(0, std::string());
  }

  // The status of the path gateway's answer for `root`.
  int ByCid(const std::string& root) {
    httplib::Result res = Fetch("127.0.0.1", "/ipfs/" + root + "/");
    return res ? res->status : 0;
  }

  // An API request with `token`'s bearer (none when empty).
  httplib::Result Api(const std::string& method, const std::string& path, const std::string& token,
                      const std::string& body, const std::string& request_id = "") {
    httplib::Client client(service_->url());
    client.set_read_timeout(60);
    httplib::Headers headers;
    if (!token.empty()) headers.emplace("Authorization", "Bearer " + token);
    if (!request_id.empty()) headers.emplace("X-Request", request_id);
    if (method == "GET") return client.Get(path.c_str(), headers);
    if (method == "PUT") return client.Put(path.c_str(), headers, body, "application/car");
    return client.Post(path.c_str(), headers, body, "application/json");
  }

  // Opens an upload request of `token`'s user for `root`; returns its id.
  std::string OpenUpload(const std::string& token, const ipfs::Cid& root, const std::string& name = "upload") {
    httplib::Result res = Api("POST", "/init", token, R"({"name":")" + name + R"(","root":")" + root.String() + R"("})");
    EXPECT_TRUE(res && res->status == 200);
    return res ? nlohmann::json::parse(res->body).value("id", "") : "";
  }

  // The bytes of the files of the data directory.
  std::uintmax_t DataBytes() {
    std::uintmax_t bytes = 0;
    for (const auto& entry : std::filesystem::directory_iterator(data())) {
      if (entry.is_regular_file()) bytes += entry.file_size();
    }
    return bytes;
  }

  std::string blog_;
};

}  // namespace velmora::testing

#endif  // VELMORA_TESTS_E2E_OPERATOR_FIXTURE_H_
