// The curl client against servers on 127.0.0.1: a raw socket server where
// the exact bytes matter, cpp-httplib where a working service is enough.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "http/http_client.h"
#include "tests/support/scoped_env.h"

namespace velmora::http {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// How a RawServer sends its answer: whole, never (it reads the request and
// then sends nothing until the client goes), or the head at once and then
// the body one byte every kTricklePause.
enum class Pace { kAtOnce, kNever, kTrickle };
// Four body bytes at this pause take about 1.6 s, which is longer than the one-second stall limit
// set below, while each single 0.4 s gap stays under it.
constexpr std::chrono::milliseconds kTricklePause(400);

// Accepts connections on 127.0.0.1 and keeps the raw bytes of each request
// head and body. Answers `answer` at the pace asked for.
class RawServer {
 public:
  // Binds to port 0 on the loopback address so the kernel picks a free port, which getsockname
  // then reads back into port_.
  explicit RawServer(std::string answer, Pace pace = Pace::kAtOnce) : answer_(std::move(answer)), pace_(pace) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd_, 16);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // The serving thread starts last, once fd_ and port_ are set, since Serve uses the listening
    // socket from its first accept.
    thread_ = std::thread([this] { Serve(); });
  }
  ~RawServer() {
    // stop_ is raised first so that a trickling answer stops and the loop accepts nothing more.
    // Shutting down and closing the listening socket makes a blocked accept fail, so Serve returns
    // and join completes.
    stop_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
  }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  // Returns a copy under the lock, since Serve appends from its own thread; there is one entry per
  // accepted connection, holding head and body together.
  std::vector<std::string> requests() {
    std::lock_guard<std::mutex> lock(mu_);
    return requests_;
  }
  // Lets a test show that a request was refused before the client ever connected.
  int connections() const { return connections_.load(); }

 private:
  void Serve() {
    while (!stop_) {
      // Connections are served one at a time on this thread; a failing accept, as after the
      // destructor closes fd_, ends the loop.
      int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      ++connections_;
      std::string data = ReadRequest(c);
      {
        std::lock_guard<std::mutex> lock(mu_);
        requests_.push_back(data);
      }
      // Reads and drops whatever else arrives until the client closes its end, so the client gets
      // no answer at all.
      if (pace_ == Pace::kNever) {
        char b;
        while (::recv(c, &b, 1, 0) > 0) {
        }
      } else if (pace_ == Pace::kTrickle) {
        // head is the offset just past the blank line, so the status line and headers go out at
        // once and only the body bytes trickle.
        const std::size_t head = answer_.find("\r\n\r\n") + 4;
        ::send(c, answer_.data(), head, MSG_NOSIGNAL);
        for (std::size_t at = head; at < answer_.size() && !stop_; ++at) {
          std::this_thread::sleep_for(kTricklePause);
          ::send(c, answer_.data() + at, 1, MSG_NOSIGNAL);
        }
      } else {
        ::send(c, answer_.data(), answer_.size(), MSG_NOSIGNAL);
      }
      ::close(c);
    }
  }
  // Reads until the whole request has arrived. Until the blank line is seen, no length is known;
  // after that, need is the head plus the declared Content-Length, and a close or error by the
  // client ends the read early.
  static std::string ReadRequest(int c) {
    std::string data;
    char buf[65536];
    std::size_t need = std::string::npos;
    while (need == std::string::npos || data.size() < need) {
      ssize_t n = ::recv(c, buf, sizeof buf, 0);
      if (n <= 0) break;
      data.append(buf, static_cast<std::size_t>(n));
      auto end = data.find("\r\n\r\n");
      if (need == std::string::npos && end != std::string::npos) {
        std::size_t length = 0;
        auto at = data.find("\r\nContent-Length: ");
        // The offset 18 is the length of "\r\nContent-Length: ", and stoul stops at the CR that
        // follows. Only a header inside the head counts; without one the body is taken as empty.
        if (at != std::string::npos && at < end) length = std::stoul(data.substr(at + 18));
        // Example: a blank line starting at offset 100 with Content-Length 7 gives need = 100 + 4
        // + 7 = 111 bytes.
        need = end + 4 + length;
      }
    }
    return data;
  }

  std::string answer_;
  Pace pace_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  std::mutex mu_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

// A complete answer with five body bytes and one extra header the tests look for; Connection:
// close matches the server closing each connection after it answers.
constexpr const char* kOk = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nX-Answer: yes\r\nConnection: close\r\n\r\nhello";

// A cpp-httplib server on 127.0.0.1 with an ephemeral port, run in the background.
class LocalServer {
 public:
  // Idle kept-alive connections are dropped after one second. bind_to_any_port picks a free port,
  // and listen_after_bind blocks on the thread until stop.
  LocalServer() {
    server.set_keep_alive_timeout(1);
    port_ = server.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server.listen_after_bind(); });
  }
  ~LocalServer() {
    server.stop();
    thread_.join();
  }
  std::string url(const std::string& host, const std::string& path) const {
    return "http://" + host + ":" + std::to_string(port_) + path;
  }
  httplib::Server server;

 private:
  int port_ = 0;
  std::thread thread_;
};

// Each case uses a fresh server. The client must send the caller's headers in order, send the
// empty X-Request as a bare name and colon, send Content-Length for any method with a body even
// when that body is empty, send none for a bodiless GET, and send a 3 MiB body whole.
TEST(CurlHttpClient, SendsHeadersInOrderAndTheBodyWhole) {
  struct Case {
    std::string method;
    std::string body;
    std::string want_head;  // the request head after the request line and Host
  };
  // 3 * 1024 * 1024 = 3145728 bytes, the length the PUT case expects; this is far more than one
  // recv in ReadRequest takes, so the server reads it in pieces.
  const std::string big(3 * 1024 * 1024, 'x');
  const Case cases[] = {
      {"POST", "{\"a\":1}",
       "Authorization: Bearer t\r\nX-Request:\r\nContent-Type: application/json\r\nContent-Length: 7\r\n\r\n"},
      {"PUT", big,
       "Authorization: Bearer t\r\nX-Request:\r\nContent-Type: application/json\r\nContent-Length: 3145728\r\n\r\n"},
      {"POST", "", "Authorization: Bearer t\r\nX-Request:\r\nContent-Type: application/json\r\nContent-Length: 0\r\n\r\n"},
      {"GET", "", "Authorization: Bearer t\r\nX-Request:\r\nContent-Type: application/json\r\n\r\n"},
  };
  for (const Case& c : cases) {
    RawServer raw(kOk);
    HttpRequest req{c.method, raw.url("/p?q=1"),
                    {{"Authorization", "Bearer t"}, {"X-Request", ""}, {"Content-Type", "application/json"}},
                    c.body};
    auto res = DefaultHttpClient().Do(req, *sync::Context::Background());
    ASSERT_TRUE(res.ok()) << res.error().message();
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->body, "hello");
    EXPECT_THAT(res->headers, ::testing::Contains(Header{"X-Answer", "yes"}));
    ASSERT_EQ(raw.requests().size(), 1u);
    std::string got = raw.requests()[0];
    std::string line = c.method + " /p?q=1 HTTP/1.1\r\n";
    ASSERT_THAT(got, StartsWith(line)) << c.method;
    // host_end lies just past the CRLF of the second line, which must be the Host line.
    auto host_end = got.find("\r\n", line.size()) + 2;
    EXPECT_EQ(got.substr(line.size(), host_end - line.size()), "Host: 127.0.0.1:" + raw.url("").substr(17) + "\r\n");
    EXPECT_EQ(got.substr(host_end), c.want_head + c.body) << c.method << " " << c.body.size();
  }
}

TEST(CurlHttpClient, AddsNoHeadersOfItsOwn) {
  RawServer raw(kOk);
  HttpRequest req{"POST", raw.url("/x"), {}, "b"};
  ASSERT_TRUE(DefaultHttpClient().Do(req, *sync::Context::Background()).ok());
  std::string got = raw.requests().at(0);
  // Everything after the Host line must be exactly the length header and the body, so any header
  // the client added there would fail this check.
  EXPECT_EQ(got.substr(got.find("\r\n", got.find("Host:")) + 2), "Content-Length: 1\r\n\r\nb");
}

// A 500 still comes back as a result holding the status and body, not as an error.
TEST(CurlHttpClient, AnyStatusIsAnAnswer) {
  RawServer raw("HTTP/1.1 500 Internal Server Error\r\nContent-Length: 4\r\nConnection: close\r\n\r\noops");
  auto res = DefaultHttpClient().Do({"GET", raw.url("/"), {}, ""}, *sync::Context::Background());
  ASSERT_TRUE(res.ok());
  EXPECT_EQ(res->status, 500);
  EXPECT_EQ(res->body, "oops");
}

TEST(CurlHttpClient, TransportFailuresNameTheRequest) {
  // The test relies on nothing listening at port 1 on loopback. The message starts with the method
  // in title case and the quoted URL, and "onnect" matches either case of "connect".
  auto refused = DefaultHttpClient().Do({"POST", "http://127.0.0.1:1/token/verify", {}, "{}"},
                                        *sync::Context::Background());
  ASSERT_FALSE(refused.ok());
  EXPECT_THAT(refused.error().message(), StartsWith("Post \"http://127.0.0.1:1/token/verify\": "));
  EXPECT_THAT(refused.error().message(), HasSubstr("onnect"));

  // Declares 100 body bytes but sends 5 and closes, so the cut-short answer must fail rather than
  // return "short".
  RawServer truncated("HTTP/1.1 200 OK\r\nContent-Length: 100\r\nConnection: close\r\n\r\nshort");
  auto cut = DefaultHttpClient().Do({"PUT", truncated.url("/upload"), {}, "x"}, *sync::Context::Background());
  ASSERT_FALSE(cut.ok());
  EXPECT_THAT(cut.error().message(), StartsWith("Put \"" + truncated.url("/upload") + "\": "));
}

TEST(CurlHttpClient, RefusesHeaderValuesThatWouldSplitTheHead) {
  RawServer raw(kOk);
  // A CRLF that would inject a header, a bare LF, and an embedded NUL; the length-taking string
  // constructor keeps the NUL, which a plain literal would stop at.
  for (const std::string& bad : std::vector<std::string>{"a\r\nX-Evil: 1", "a\nb", std::string("a\0b", 3)}) {
    auto res = DefaultHttpClient().Do({"PUT", raw.url("/upload"), {{"X-Request", bad}}, "x"},
                                      *sync::Context::Background());
    ASSERT_FALSE(res.ok());
    EXPECT_EQ(res.error().message(),
              "Put \"" + raw.url("/upload") + "\": net/http: invalid header field value for \"X-Request\"");
  }
  // Zero connections shows that the values are refused before anything goes on the wire.
  EXPECT_EQ(raw.connections(), 0);
}

TEST(CurlHttpClient, CancelledContextSendsNothing) {
  RawServer raw(kOk);
  auto ctx = sync::Context::WithCancel(sync::Context::Background());
  // The context is cancelled before Do starts, so the client must fail without connecting.
  ctx->Cancel();
  auto res = DefaultHttpClient().Do({"PUT", raw.url("/upload"), {}, "x"}, *ctx);
  ASSERT_FALSE(res.ok());
  EXPECT_EQ(res.error().message(), "Put \"" + raw.url("/upload") + "\": context canceled");
  EXPECT_EQ(raw.connections(), 0);
}

TEST(CurlHttpClient, CancellationAbortsAStalledTransferAtOnce) {
  RawServer raw(kOk, Pace::kNever);
  auto ctx = sync::Context::WithCancel(sync::Context::Background());
  // Waits until the server has recorded the request, so the cancel lands while the client waits
  // for an answer that never comes.
  std::thread canceller([&] {
    while (raw.requests().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ctx->Cancel();
  });
  auto start = std::chrono::steady_clock::now();
  auto res = DefaultHttpClient().Do({"PUT", raw.url("/upload"), {}, std::string(1000, 'x')}, *ctx);
  auto elapsed = std::chrono::steady_clock::now() - start;
  canceller.join();
  ASSERT_FALSE(res.ok());
  EXPECT_EQ(res.error().message(), "Put \"" + raw.url("/upload") + "\": context canceled");
  // Without the wake-up the transfer would wait for the server for a minute.
  EXPECT_LT(elapsed, std::chrono::seconds(20));
}

// A transfer that moves no byte for the stall limit fails; one that keeps
// moving, however slowly, goes on for as long as it takes.
TEST(CurlHttpClient, StallLimitEndsOnlyATransferThatMovesNothing) {
  // Sets the stall limit to one second for this test, so the silent server fails quickly.
  testing::ScopedEnv limit("VELMORA_STALL_SECONDS", "1");

  RawServer silent(kOk, Pace::kNever);
  auto start = std::chrono::steady_clock::now();
  auto stalled = DefaultHttpClient().Do({"PUT", silent.url("/upload"), {}, "x"}, *sync::Context::Background());
  auto elapsed = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(stalled.ok());
  EXPECT_EQ(stalled.error().message(), "Put \"" + silent.url("/upload") + "\": stalled: no data for 1 s");
  EXPECT_GE(elapsed, std::chrono::seconds(1));

  // Four body bytes arrive 400 ms apart: no gap reaches the one-second limit, but the whole answer
  // takes about 1.6 s.
  RawServer slow("HTTP/1.1 200 OK\r\nContent-Length: 4\r\nConnection: close\r\n\r\nslow", Pace::kTrickle);
  start = std::chrono::steady_clock::now();
  auto answered = DefaultHttpClient().Do({"GET", slow.url("/"), {}, ""}, *sync::Context::Background());
  elapsed = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(answered.ok()) << answered.error().message();
  EXPECT_EQ(answered->body, "slow");
  EXPECT_GE(elapsed, 4 * kTricklePause);  // longer than the limit in all
}

TEST(CurlHttpClient, RedirectKeepsAuthorizationOnlyOnTheSameHost) {
  LocalServer target;
  std::mutex mu;
  std::vector<std::string> seen;
  target.server.Get("/final", [&](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard<std::mutex> lock(mu);
    seen.push_back(req.has_header("Authorization") ? req.get_header_value("Authorization") : "<none>");
    res.set_content("done", "text/plain");
  });
  target.server.Get("/to-other-host", [&](const httplib::Request&, httplib::Response& res) {
    res.set_redirect(target.url("localhost", "/final"), 302);
  });
  target.server.Get("/to-same-host", [&](const httplib::Request&, httplib::Response& res) {
    // A relative Location, which the client resolves against the current address, so the host
    // stays 127.0.0.1.
    res.set_redirect("/final", 302);
  });
  for (const char* path : {"/to-same-host", "/to-other-host"}) {
    auto res = DefaultHttpClient().Do({"GET", target.url("127.0.0.1", path), {{"Authorization", "Bearer secret"}}, ""},
                                      *sync::Context::Background());
    ASSERT_TRUE(res.ok()) << res.error().message();
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->body, "done");
  }
  // The same-host hop runs first and keeps the token; the other-host hop reaches /final without
  // Authorization.
  EXPECT_EQ(seen, (std::vector<std::string>{"Bearer secret", "<none>"}));
}

TEST(CurlHttpClient, FollowsAtMostTenRedirects) {
  LocalServer server;
  // /hop/N answers with a 307 to /hop/N-1 until /hop/0 gives the body, so /hop/N takes N
  // redirects.
  server.server.Get(R"(/hop/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
    int n = std::stoi(req.matches[1]);
    if (n == 0) {
      res.set_content("end", "text/plain");
    } else {
      res.set_redirect("/hop/" + std::to_string(n - 1), 307);
    }
  });
  auto ten = DefaultHttpClient().Do({"GET", server.url("127.0.0.1", "/hop/10"), {}, ""}, *sync::Context::Background());
  ASSERT_TRUE(ten.ok()) << ten.error().message();
  EXPECT_EQ(ten->body, "end");

  // /hop/11 needs eleven redirects. The tenth lands on /hop/1, whose redirect to /hop/0 is
  // refused, and the message names that refused target.
  auto eleven = DefaultHttpClient().Do({"GET", server.url("127.0.0.1", "/hop/11"), {}, ""}, *sync::Context::Background());
  ASSERT_FALSE(eleven.ok());
  EXPECT_EQ(eleven.error().message(), "Get \"" + server.url("127.0.0.1", "/hop/0") + "\": stopped after 10 redirects");
}

// Six threads each send twenty PUTs through the one shared client. Each body, such as "3:17", is
// unique, so a crossed answer would not match its request, and all 120 must come back right.
TEST(CurlHttpClient, SharedAcrossThreads) {
  LocalServer server;
  server.server.Put("/echo", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content(req.body, "application/octet-stream");
  });
  std::atomic<int> good{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 20; ++i) {
        std::string body = std::to_string(t) + ":" + std::to_string(i);
        auto res = DefaultHttpClient().Do({"PUT", server.url("127.0.0.1", "/echo"), {}, body},
                                          *sync::Context::Background());
        if (res.ok() && res->status == 200 && res->body == body) ++good;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(good.load(), 120);
}

// Five requests run one after another; the server sees a single remote port only if they all ride
// on one kept connection.
TEST(CurlHttpClient, ReusesConnections) {
  LocalServer server;
  std::mutex mu;
  std::set<int> ports;
  server.server.Post("/p", [&](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard<std::mutex> lock(mu);
    ports.insert(req.remote_port);
    res.set_content("{}", "application/json");
  });
  for (int i = 0; i < 5; ++i) {
    auto res = DefaultHttpClient().Do({"POST", server.url("127.0.0.1", "/p"), {}, "x"}, *sync::Context::Background());
    ASSERT_TRUE(res.ok());
  }
  EXPECT_EQ(ports.size(), 1u);
}

}  // namespace
}  // namespace velmora::http
