#include "server/http_server.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>
#include <thread>

namespace velmora::server {
namespace {

// A server on 127.0.0.1 with `handler`, serving on its own thread.
class Served {
 public:
  Served(Handler handler, Limits limits) : server_(std::move(handler), limits) {
    base::Result<int> port = server_.Listen("127.0.0.1", 0);
    EXPECT_TRUE(port.ok());
    port_ = port.ok() ? *port : 0;
    thread_ = std::thread([this] { server_.Run(); });
  }
  ~Served() {
    server_.Stop();
    thread_.join();
  }
  httplib::Client Client() const {
    httplib::Client client("127.0.0.1", port_);
    client.set_read_timeout(10);
    return client;
  }
  int port() const { return port_; }

 private:
  HttpServer server_;
  int port_ = 0;
  std::thread thread_;
};

TEST(HttpServerTest, TheHandlerSeesMethodRawTargetHostHeadersAndBody) {
  Served served(
      [](const Request& req, Response& res) {
        res.status = 201;
        res.content_type = "text/plain";
        res.body = req.method + "|" + req.target + "|" + req.path + "|" + req.host + "|" +
                   req.Header("x-THING").value_or("-") + "|" + std::string(req.body);
        res.headers.emplace_back("X-Answer", "yes");
      },
      Limits{});
  httplib::Client client = served.Client();
  httplib::Headers headers = {{"Host", "site.example"}, {"X-Thing", "a b"}};
  auto res = client.Put("/a%20b/c?q=1", headers, "payload", "application/octet-stream");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 201);
  EXPECT_EQ(res->body, "PUT|/a%20b/c?q=1|/a b/c|site.example|a b|payload");
  EXPECT_EQ(res->get_header_value("X-Answer"), "yes");
}

TEST(HttpServerTest, StreamsBodiesWithAndWithoutALength) {
  for (bool with_length : {true, false}) {
    Served served(
        [with_length](const Request&, Response& res) {
          res.content_type = "text/plain";
          res.stream = [](const BodyWriter& write) { return write("hello, ") && write("world"); };
          if (with_length) res.stream_length = 12;
        },
        Limits{});
    auto res = served.Client().Get("/");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->body, "hello, world");
    EXPECT_EQ(res->has_header("Content-Length"), with_length);
  }
}

TEST(HttpServerTest, ABodyOverTheCapIs413InJsonAndNeverReachesTheHandler) {
  std::atomic<int> calls{0};
  Limits limits;
  limits.max_body = 1000;
  Served served([&calls](const Request&, Response& res) { ++calls; res.status = 200; }, limits);
  auto res = served.Client().Put("/upload", std::string(1001, 'x'), "application/car");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 413);
  EXPECT_EQ(res->body, R"({"error":"request body too large"})");
  EXPECT_EQ(calls, 0);
  // A chunked body, which announces no length, is counted as it comes.
  auto chunked = served.Client().Put(
      "/upload",
      [](std::size_t offset, httplib::DataSink& sink) {
        if (offset < 1200) return sink.write(std::string(100, 'x').data(), 100);
        sink.done();
        return true;
      },
      "application/car");
  // The server may close before the client has sent it all: then the
  // client sees no answer; if it does, it is 413.
  if (chunked) { EXPECT_EQ(chunked->status, 413); }
  EXPECT_EQ(calls, 0);
  auto fits = served.Client().Put("/upload", std::string(1000, 'x'), "application/car");
  ASSERT_TRUE(fits);
  EXPECT_EQ(fits->status, 200);
  EXPECT_EQ(calls, 1);
}

TEST(HttpServerTest, SilentConnectionsDoNotHoldTheOnlyWorker) {
  Limits limits;
  limits.workers = 1;
  limits.read_timeout = std::chrono::seconds(1);
  limits.idle_timeout = std::chrono::seconds(1);
  Served served([](const Request&, Response& res) { res.body = "ok"; res.content_type = "text/plain"; }, limits);
  // A client that connects and says nothing takes the one worker...
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(served.port()));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // ...until the read timeout lets it go and the next request is served.
  auto res = served.Client().Get("/");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->body, "ok");
  close(fd);
}

TEST(HttpServerTest, TheAccessLogHasMethodPathAndStatusOnly) {
  std::mutex mu;
  std::vector<std::string> lines;
  {
    HttpServer server([](const Request&, Response& res) { res.status = 204; }, Limits{},
                      [&](const std::string& line) {
                        std::lock_guard<std::mutex> lock(mu);
                        lines.push_back(line);
                      });
    base::Result<int> port = server.Listen("127.0.0.1", 0);
    ASSERT_TRUE(port.ok());
    std::thread thread([&server] { server.Run(); });
    httplib::Client client("127.0.0.1", *port);
    EXPECT_TRUE(client.Post("/a%0Aforged%20line?token=secret", {{"Authorization", "Bearer secret"}}, "secret",
                            "text/plain"));
    server.Stop();
    thread.join();
  }
  EXPECT_EQ(lines, std::vector<std::string>{"POST /a?forged line 204"});
}

TEST(HttpServerTest, StopBeforeRunEndsRunAtOnce) {
  HttpServer server([](const Request&, Response&) {}, Limits{});
  ASSERT_TRUE(server.Listen("127.0.0.1", 0).ok());
  server.Stop();
  EXPECT_TRUE(server.Run());
}

TEST(HttpServerTest, ATakenPortIsAnError) {
  Served first([](const Request&, Response&) {}, Limits{});
  HttpServer second([](const Request&, Response&) {}, Limits{});
  base::Result<int> port = second.Listen("127.0.0.1", first.port());
  ASSERT_FALSE(port.ok());
  EXPECT_EQ(port.error().message(), "cannot listen on 127.0.0.1:" + std::to_string(first.port()));
}

}  // namespace
}  // namespace velmora::server
