// velmora-service's access log as an operator reads it: one line per
// answer with the time, client, Host, method, path (never the query),
// status, bytes each way, duration and kind; to a file opened again on
// SIGHUP; the client named by a trusted proxy only.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>

#include <httplib.h>

#include "tests/e2e/front_door_fixture.h"
#include "tests/e2e/pin_helpers.h"

namespace velmora::testing {
namespace {

using namespace std::chrono_literals;

class FrontDoorLog : public FrontDoorTest {
 protected:
  // The log lines in `text` that are access lines (not "store: ..." and the like).
  static std::vector<std::string> AccessLines(const std::string& text) {
    std::vector<std::string> lines;
    for (const std::string& line : Lines(text)) {
      if (std::regex_search(line, std::regex("^\\d{4}-\\d\\d-\\d\\dT"))) lines.push_back(line);
    }
    return lines;
  }

  // Waits until `read` gives at least `count` access lines (the log is
  // written in batches) and returns them.
  std::vector<std::string> WaitForLines(const std::function<std::string()>& read, std::size_t count) {
    std::vector<std::string> lines;
    for (int i = 0; i < 300 && (lines = AccessLines(read())).size() < count; ++i) std::this_thread::sleep_for(10ms);
    return lines;
  }

  std::optional<RawAnswer> Exchange(const std::string& request) {
    RawConnection raw(port());
    if (!raw.Send(request)) return std::nullopt;
    return raw.ReadAnswer(5s);
  }
};

TEST_F(FrontDoorLog, OneLinePerAnswerWithItsFields) {
  ServeBlog();
  const std::string page = Request("GET", "/?token=secret", "Authorization: Bearer " + token_ + "\r\n");
  const std::string api = "POST /site/verify HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 2\r\n\r\n{}";
  const std::string refused = "GET / HTTP/1.1\r\nHost: a b\r\nHost: c\r\n\r\n";
  std::optional<RawAnswer> answer = Exchange(page);
  ASSERT_TRUE(answer);
  ASSERT_TRUE(Exchange(api));
  ASSERT_TRUE(Exchange(refused));
  const std::string time = "\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z";
  const std::string duration = "\\d+\\.\\d{3}";
  const std::string sent = std::to_string(answer->head.size() + 2 + answer->body.size());
  const std::string expected[] = {
      time + " 127\\.0\\.0\\.1 blog\\.localhost:" + std::to_string(port()) + " GET / 200 " + sent + " " +
          std::to_string(page.size()) + " " + duration + " site",
      time + " 127\\.0\\.0\\.1 127\\.0\\.0\\.1 POST /site/verify 401 \\d+ " + std::to_string(api.size()) + " " +
          duration + " api",
      // A refused head: its Host written so that it holds no blank.
      time + " 127\\.0\\.0\\.1 a\\\\x20b GET / 400 \\d+ " + std::to_string(refused.size()) + " " + duration +
          " -",
  };
  // Each exchange's line, in any order: they are written by the loop of
  // each connection as its answer has gone.
  auto found = [&](const std::string& pattern) {
    const std::vector<std::string> lines = AccessLines(service_->Log());
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& line) { return std::regex_match(line, std::regex(pattern)); });
  };
  WaitFor([&] { return found(expected[2]); });
  for (const std::string& pattern : expected) EXPECT_TRUE(found(pattern)) << pattern << "\n" << service_->Log();
  // Never the query, the headers or the token.
  EXPECT_EQ(service_->Log().find("secret"), std::string::npos);
  EXPECT_EQ(service_->Log().find(token_), std::string::npos);
}

// /metrics counts the answers the access log records, the server's own
// refusals and the head check's among them, each by its kind.
TEST_F(FrontDoorLog, TheMetricsCountEveryAnswerOfTheLog) {
  ServeBlog();
  httplib::Client admin(service_->admin_url());
  auto count = [&](const std::string& labels) -> long {
    httplib::Result page = admin.Get("/metrics");
    if (!page || page->status != 200) return -1;
    const std::string line = "\nvelmora_requests_total{" + labels + "} ";
    const std::size_t at = page->body.find(line);
    return at == std::string::npos ? 0 : std::stol(page->body.substr(at + line.size()));
  };
  const long pages = count(R"(kind="site",status="200")");
  const long refused = count(R"(kind="other",status="400")");
  const long unauthorized = count(R"(kind="upload",status="401")");
  ASSERT_TRUE(Exchange(Request("GET", "/")));
  ASSERT_TRUE(Exchange("GET / HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n"));
  ASSERT_TRUE(Exchange(UploadHead("", 60u << 20)));
  // The log and the counters are written once each answer has gone.
  WaitFor([&] { return count(R"(kind="upload",status="401")") == unauthorized + 1; });
  EXPECT_EQ(count(R"(kind="site",status="200")"), pages + 1);
  EXPECT_EQ(count(R"(kind="other",status="400")"), refused + 1);
  EXPECT_EQ(count(R"(kind="upload",status="401")"), unauthorized + 1);
}

TEST_F(FrontDoorLog, ToAFileOpenedAgainOnSighup) {
  const std::filesystem::path log = root_.path() / "access.log";
  const std::filesystem::path moved = root_.path() / "access.log.1";
  ServeBlog({"--access-log", log.string()});
  ASSERT_TRUE(FetchPage());
  WaitFor([&] { return ReadText(log).find(" GET / 200 ") != std::string::npos; });
  // As logrotate does: the file moved away, then the service told.
  std::filesystem::rename(log, moved);
  ::kill(service_->pid(), SIGHUP);
  WaitFor([&] { return std::filesystem::exists(log); });
  ASSERT_TRUE(FetchPage());
  std::vector<std::string> lines = WaitForLines([&] { return ReadText(log); }, 1);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find(" GET / 200 "), std::string::npos) << lines[0];
  // The first page's line stayed in the file moved away, with the deploy's.
  const std::string before = ReadText(moved);
  EXPECT_EQ(before.find(" GET / 200 "), before.rfind(" GET / 200 "));
  EXPECT_NE(before.find(" PUT /upload 200 "), std::string::npos);
  EXPECT_EQ(AccessLines(service_->Log()).size(), 0u);  // nothing on standard error
  EXPECT_EQ(service_->Signal(SIGTERM), 0);
}

TEST_F(FrontDoorLog, TheClientIsTheOneATrustedProxyNames) {
  for (bool trusted : {false, true}) {
    SCOPED_TRACE(trusted);
    StartService(trusted ? std::vector<std::string>{"--trusted-proxy", "::1,127.0.0.1"} : std::vector<std::string>{});
    const std::size_t before = AccessLines(service_->Log()).size();
    ASSERT_TRUE(Exchange("GET /site/get HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Forwarded-For: 10.0.0.1, 203.0.113.7\r\n\r\n"));
    std::vector<std::string> lines = WaitForLines([&] { return service_->Log(); }, before + 1);
    ASSERT_EQ(lines.size(), before + 1);
    EXPECT_NE(lines.back().find(trusted ? " 203.0.113.7 127.0.0.1 GET " : " 127.0.0.1 127.0.0.1 GET "),
              std::string::npos)
        << lines.back();
  }
}

}  // namespace
}  // namespace velmora::testing
