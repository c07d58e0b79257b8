// velmora-service as a client on the network meets its front door: a site
// deployed with the real velmora (a 4 KiB page, and a large file when a
// test asks for one), then requests written by hand on plain connections.
#ifndef VELMORA_TESTS_E2E_FRONT_DOOR_FIXTURE_H_
#define VELMORA_TESTS_E2E_FRONT_DOOR_FIXTURE_H_

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/service_fixture.h"
#include "tests/support/raw_http_posix.h"

namespace velmora::testing {

class FrontDoorTest : public RealServiceTest {
 protected:
  // Starts the service with `flags` and deploys site "blog": index.html of
  // 4 KiB, and big.bin of `big_bytes` zero bytes when not 0.
  void ServeBlog(const std::vector<std::string>& flags = {}, std::uint64_t big_bytes = 0) {
    if (!flags.empty()) StartService(flags);
    LogIn();
    const std::string id = Admin({"site", "add", "ann@example.com", "blog"});
    const std::filesystem::path project = work_.path() / "blog";
    Project(project, id, "blog", Page());
    if (big_bytes > 0) {
      std::ofstream(project / "public" / "big.bin").close();
      std::filesystem::resize_file(project / "public" / "big.bin", big_bytes);
    }
    RunResult deploy = Velmora({"deploy"}, "", project);
    ASSERT_EQ(deploy.status, 0) << deploy.out << deploy.err;
  }

  static std::string Page() { return std::string(4095, 'p') + "\n"; }

  int port() const { return service_->port(); }
  std::string BlogHost() const { return "blog.localhost:" + std::to_string(port()); }

  // "METHOD TARGET HTTP/1.1" with Host: blog, the extra header lines, and the body.
  std::string Request(const std::string& method, const std::string& target, const std::string& extra = "",
                      const std::string& body = "") const {
    return method + " " + target + " HTTP/1.1\r\nHost: " + BlogHost() + "\r\n" + extra +
           (body.empty() ? "" : "Content-Length: " + std::to_string(body.size()) + "\r\n") + "\r\n" + body;
  }

  // The blog's page fetched on a new connection; nullopt when it did not
  // come within 10 seconds.
  std::optional<RawAnswer> FetchPage() {
    RawConnection raw(port());
    if (!raw.Send(Request("GET", "/"))) return std::nullopt;
    return raw.ReadAnswer(std::chrono::seconds(10));
  }

  // The head of a PUT /upload with `token` ("" for none) announcing `length` bytes.
  std::string UploadHead(const std::string& token, std::uint64_t length, const std::string& extra = "") const {
    return "PUT /upload HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
           (token.empty() ? std::string() : "Authorization: Bearer " + token + "\r\n") +
           "X-Request: r_none\r\nContent-Type: application/car\r\nContent-Length: " + std::to_string(length) +
           "\r\n" + extra + "\r\n";
  }
};

}  // namespace velmora::testing

#endif  // VELMORA_TESTS_E2E_FRONT_DOOR_FIXTURE_H_
