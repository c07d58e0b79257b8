/*
 * Tests HttpServer end to end: each test starts a server through Served with a handler and, where
 * needed, Options. It then drives the server with an httplib client, or with a RawConnection that
 * writes exact bytes and reads answers or a closed socket. The checks cover what a handler sees in
 * a Request, bodies pulled through res.stream, answers the server makes itself, the head check
 * that runs before a body is read, the order of pipelined answers, access records given to
 * on_answer, and the errors Listen returns.
 */
#include "server/http_server.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "server/served_test_util.h"
#include "tests/support/raw_http_posix.h"

namespace velmora::server {
namespace {

using testing::RawAnswer;
using testing::RawConnection;
using namespace std::chrono_literals;

// A fresh client to the served port on loopback; the 10 second read timeout makes a server that
// never answers fail the test instead of hanging it.
httplib::Client Client(const Served& served) {
  httplib::Client client("127.0.0.1", served.port());
  client.set_read_timeout(10);
  return client;
}

// The access records a server made, kept for a test to read.
class Records {
 public:
  // The callback captures this, so a Records must outlive the server that calls it. Each record is
  // flattened to its fields joined by "|", so a test can compare whole exchanges as plain strings.
  AnswerCallback Callback() {
    return [this](const AccessRecord& r) {
      // Records can arrive on the server's threads while the test calls lines(), hence the lock on
      // both sides.
      std::lock_guard<std::mutex> lock(mu_);
      lines_.push_back(std::string(r.client) + "|" + std::string(r.host) + "|" + std::string(r.method) + "|" +
                       std::string(r.path) + "|" + std::to_string(r.status) + "|" + std::to_string(r.bytes_sent) +
                       "|" + std::to_string(r.bytes_received) + "|" + std::string(r.kind));
    };
  }
  std::vector<std::string> lines() {
    std::lock_guard<std::mutex> lock(mu_);
    // Returns a copy taken under the lock, so the caller reads a snapshot that later records do
    // not change.
    return lines_;
  }

 private:
  std::mutex mu_;
  std::vector<std::string> lines_;
};

void Text(Response& res, std::string body) {
  res.content_type = "text/plain";
  res.body = std::move(body);
}

TEST(HttpServerTest, TheHandlerSeesMethodRawTargetHostHeadersAndBody) {
  // The handler echoes method, raw target, decoded path, host, one header, the announced length
  // and the body, so one string shows everything the server parsed.
  Served served([](const Request& req, Response& res) {
    res.status = 201;
    // The header was sent as "X-Thing" and is looked up as "x-THING", so this also checks that
    // lookup ignores case; "-" marks an absent header.
    Text(res, req.method + "|" + req.target + "|" + req.path + "|" + req.host + "|" +
                  req.Header("x-THING").value_or("-") + "|" + std::to_string(req.content_length.value_or(0)) + "|" +
                  std::string(req.body));
    res.headers.emplace_back("X-Answer", "yes");
  });
  // With the default small_body of 16 KiB, 7 bytes are read beside the head, while 100000 bytes
  // take the upload path.
  for (std::size_t size : {7u, 100000u}) {  // read beside the head, and as an upload
    // "payload" is 7 bytes, so the payload is exactly `size` long: 7 gives "payload" alone, and
    // 100000 gives 99993 'p's followed by "payload".
    const std::string payload = std::string(size - 7, 'p') + "payload";
    auto res = Client(served).Put("/a%20b/c?q=1", {{"Host", "site.example"}, {"X-Thing", "a b"}}, payload,
                                   "application/octet-stream");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 201);
    // The target stays raw with its query ("/a%20b/c?q=1"), while path is percent-decoded and has
    // no query ("/a b/c").
    EXPECT_EQ(res->body, "PUT|/a%20b/c?q=1|/a b/c|site.example|a b|" + std::to_string(size) + "|" + payload);
    EXPECT_EQ(res->get_header_value("X-Answer"), "yes");
    // The server adds nosniff and a Date even to answers the handler built.
    EXPECT_EQ(res->get_header_value("X-Content-Type-Options"), "nosniff");
    EXPECT_FALSE(res->get_header_value("Date").empty());
  }
  // A chunked body, handed over whole.
  auto chunked = Client(served).Put(
      "/c",
      [](std::size_t offset, httplib::DataSink& sink) {
        // The provider is called with the offset reached so far: it writes 10000 bytes at offsets
        // 0, 10000 and 20000, then ends at 30000, giving 30000 bytes sent chunked with no
        // Content-Length.
        if (offset < 30000) return sink.write(std::string(10000, 'x').data(), 10000);
        sink.done();
        return true;
      },
      "application/octet-stream");
  ASSERT_TRUE(chunked);
  // With no Content-Length, content_length falls back to 0, and the Host is the client's default
  // of address and port. On failure only the first 40 bytes are printed, not 30000.
  EXPECT_TRUE(chunked->body == "PUT|/c|/c|127.0.0.1:" + std::to_string(served.port()) + "|-|0|" +
                                  std::string(30000, 'x'))
      << chunked->body.substr(0, 40);
}

// A pulled body goes out piece by piece, with its length or chunked; HEAD
// never pulls; a source that fails before its first piece gives a 500, one
// that breaks its announced length later cuts the connection.
TEST(HttpServerTest, PulledBodies) {
  // Counts every call of any stream source, across all requests.
  std::atomic<int> pulls{0};
  Served served([&pulls](const Request& req, Response& res) {
    res.content_type = "text/plain";
    // The queue is shared so that the stream lambda, stored in the response, keeps it alive after
    // the handler returns.
    auto pieces = std::make_shared<std::vector<std::string>>();
    if (req.path == "/fails") {
      // The /fails source errors on its very first pull while 5 bytes are announced.
      res.stream = [&pulls]() -> base::Result<std::string> {
        ++pulls;
        return base::Error("broken");
      };
      res.stream_length = 5;
      return;
    }
    *pieces = {"hello, ", "world", ""};
    // /short gives "hello" (5 bytes) and then its end, against an announced length of 12.
    if (req.path == "/short") *pieces = {"hello", ""};
    // Without stream_length, /chunked is sent chunked.
    if (req.path != "/chunked") res.stream_length = 12;
    res.stream = [pieces, &pulls]() -> base::Result<std::string> {
      ++pulls;
      // Each pull takes the front piece; the empty string marks the end of the body.
      std::string piece = pieces->front();
      pieces->erase(pieces->begin());
      return piece;
    };
  });
  for (const char* path : {"/length", "/chunked"}) {
    SCOPED_TRACE(path);
    auto res = Client(served).Get(path);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->body, "hello, world");
    EXPECT_EQ(res->has_header("Content-Length"), std::string(path) == "/length");
  }
  // /length reaches its 12 bytes after "hello, " and "world" (2 pulls) and never asks for the
  // final ""; /chunked needs that empty piece to learn its end (3 pulls).
  EXPECT_EQ(pulls, 2 + 3);  // a known length is not asked past its end

  pulls = 0;
  // HEAD reports the announced length without calling the source at all.
  auto head = Client(served).Head("/length");
  ASSERT_TRUE(head);
  EXPECT_EQ(head->get_header_value("Content-Length"), "12");
  EXPECT_EQ(pulls, 0);

  auto failed = Client(served).Get("/fails");
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->status, 500);
  // A source that fails before any byte has gone out lets the server replace the answer with its
  // own JSON 500.
  EXPECT_EQ(failed->body, R"({"error":"request failed"})");

  // A raw connection shows the truncated answer that an HTTP client would only report as an error:
  // a 200 head, 5 body bytes, then the connection closes.
  RawConnection raw(served.port());
  ASSERT_TRUE(raw.Send("GET /short HTTP/1.1\r\nHost: a\r\n\r\n"));
  const std::string cut = raw.ReadAll(5s);
  EXPECT_TRUE(cut.starts_with("HTTP/1.1 200 OK\r\n")) << cut;
  EXPECT_TRUE(cut.ends_with("\r\n\r\nhello")) << cut;  // then the connection ended
}

TEST(HttpServerTest, AnswersTheServerGivesItselfAreJsonWithDateAndNosniff) {
  Options options;
  // A request that claims 1001 bytes against a max_body of 1000 is refused from Content-Length
  // alone; no body bytes are sent.
  options.limits.max_body = 1000;
  Served served([](const Request&, Response& res) { res.status = 204; }, options);
  RawConnection raw(served.port());
  ASSERT_TRUE(raw.Send("PUT /upload HTTP/1.1\r\nHost: a\r\nContent-Length: 1001\r\n\r\n"));
  std::optional<RawAnswer> answer = raw.ReadAnswer();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 413);
  EXPECT_EQ(answer->body, R"({"error":"request body too large"})");
  EXPECT_EQ(answer->Header("Content-Type"), "application/json");
  EXPECT_EQ(answer->Header("X-Content-Type-Options"), "nosniff");
  // A refusal the server makes itself ends the connection.
  EXPECT_EQ(answer->Header("Connection"), "close");
  EXPECT_TRUE(answer->Header("Date").ends_with(" GMT")) << answer->head;
  // The server closes the socket itself after the refusal, within five seconds.
  EXPECT_TRUE(raw.ClosedWithin(5s));
  // 204 has neither a length nor a body.
  RawConnection polite(served.port());
  ASSERT_TRUE(polite.Send("GET / HTTP/1.1\r\nHost: a\r\n\r\n"));
  answer = polite.ReadAnswer();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 204);
  // An absent header reads as "", so this checks that a 204 carries no Content-Length.
  EXPECT_EQ(answer->Header("Content-Length"), "");
}

TEST(HttpServerTest, TheHeadCheckAnswersBeforeTheBodyIsRead) {
  std::atomic<int> handled{0};
  Options options;
  // The check sees only the head; nullopt lets the request go on to the handler, and a Response is
  // sent in its place.
  options.head_check = [](const Request& head) -> std::optional<Response> {
    EXPECT_TRUE(head.body.empty());
    if (head.Header("Authorization") == "yes") return std::nullopt;
    Response refusal;
    refusal.status = 401;
    refusal.body = "no";
    return refusal;
  };
  Served served([&handled](const Request& req, Response& res) { ++handled, Text(res, std::to_string(req.body.size())); },
                options);
  // Refused from the head: the body never sent, the answer read all the same.
  RawConnection refused(served.port());
  // 50000000 is below the default max_body of 64 MiB, so this is no 413: the 401 comes from the
  // head check, although none of the body is sent.
  ASSERT_TRUE(refused.Send("PUT /x HTTP/1.1\r\nHost: a\r\nContent-Length: 50000000\r\n\r\n"));
  std::optional<RawAnswer> answer = refused.ReadAnswer();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 401);
  EXPECT_EQ(answer->body, "no");
  EXPECT_EQ(handled, 0);
  // A client that goes on sending is read and ignored until it stops, and
  // still reads the answer (no reset).
  RawConnection sending(served.port());
  // After the refusal the server reads and drops the 3000000 bytes (lingering, as in Limits), so
  // this send completes and the answer can still be read.
  ASSERT_TRUE(sending.Send("PUT /x HTTP/1.1\r\nHost: a\r\nContent-Length: 3000000\r\n\r\n"));
  EXPECT_TRUE(sending.Send(std::string(3000000, 'b')));
  answer = sending.ReadAnswer();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 401);
  // A body too small to be an upload is read beside the head: no check.
  auto small = Client(served).Post("/x", "tiny", "text/plain");
  ASSERT_TRUE(small);
  EXPECT_EQ(small->body, "4");
  // 100000 bytes is an upload, so the check runs; Authorization "yes" lets it through.
  auto passed = Client(served).Post("/x", {{"Authorization", "yes"}}, std::string(100000, 'b'), "text/plain");
  ASSERT_TRUE(passed);
  EXPECT_EQ(passed->body, "100000");
}

TEST(HttpServerTest, PipelinedRequestsAreAnsweredInOrder) {
  Served served([](const Request& req, Response& res) {
    // The first takes longest: its answer must still come first.
    if (req.path == "/1") std::this_thread::sleep_for(50ms);
    Text(res, req.path + ":" + std::string(req.body));
  });
  RawConnection raw(served.port());
  // Five requests in one write; /4 asks for Connection: close, so /5 is never answered.
  ASSERT_TRUE(raw.Send("GET /1 HTTP/1.1\r\nHost: a\r\n\r\n"
                       "POST /2 HTTP/1.1\r\nHost: a\r\nContent-Length: 3\r\n\r\nabc"
                       "GET /3 HTTP/1.1\r\nHost: a\r\n\r\n"
                       "GET /4 HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n"
                       "GET /5 HTTP/1.1\r\nHost: a\r\n\r\n"));
  // Answers come in the order the requests were sent, though /1 sleeps 50 ms and the others could
  // finish first.
  for (const char* body : {"/1:", "/2:abc", "/3:", "/4:"}) {
    std::optional<RawAnswer> answer = raw.ReadAnswer();
    ASSERT_TRUE(answer) << body;
    EXPECT_EQ(answer->body, body);
  }
  EXPECT_TRUE(raw.ClosedWithin(5s));  // after the one that asked for it
}

TEST(HttpServerTest, TheAccessRecordHasTheExchangeButNeverTheQuery) {
  Records records;
  Options options;
  options.on_answer = records.Callback();
  Served served(
      [](const Request&, Response& res) {
        res.status = 202;
        res.kind = "thing";
        Text(res, "ok");
      },
      options);
  RawConnection raw(served.port());
  // The query, Authorization header and body each carry "secret", and none of them may appear in
  // the record.
  const std::string request =
      "POST /a%0A/b?token=secret HTTP/1.1\r\nHost: h.example\r\nAuthorization: Bearer secret\r\nContent-Length: "
      "6\r\n\r\nsecret";
  // The request without Host gets a 400 that also closes the connection.
  ASSERT_TRUE(raw.Send(request + "GET /x HTTP/1.1\r\n\r\n"));  // the second has no Host: 400
  std::optional<RawAnswer> first = raw.ReadAnswer();
  ASSERT_TRUE(first);
  std::optional<RawAnswer> second = raw.ReadAnswer();
  ASSERT_TRUE(second);
  EXPECT_EQ(second->status, 400);
  EXPECT_TRUE(raw.ClosedWithin(5s));
  // Stopping first lets the test read the records once the server is done with them.
  served.Stop();
  // bytes_sent is expected to be the head's length, plus 2, plus the body's length.
  const std::string first_bytes = std::to_string(first->head.size() + 2 + first->body.size());
  const std::string second_bytes = std::to_string(second->head.size() + 2 + second->body.size());
  // The record keeps the raw path without its query ("/a%0A/b"). The 400 has an empty host and
  // kind; its 19 bytes received are exactly "GET /x HTTP/1.1\r\n\r\n" (15 + 4).
  EXPECT_EQ(records.lines(), (std::vector<std::string>{
                                 "127.0.0.1|h.example|POST|/a%0A/b|202|" + first_bytes + "|" +
                                     std::to_string(request.size()) + "|thing",
                                 "127.0.0.1||GET|/x|400|" + second_bytes + "|19|",
                             }));
}

TEST(HttpServerTest, StopBeforeRunEndsRunAtOnce) {
  // Stop called before Run must make Run return at once; if it did not, this test would hang.
  HttpServer server([](const Request&, Response&) {}, {});
  // Port 0 lets the system choose a free port.
  ASSERT_TRUE(server.Listen("127.0.0.1", 0).ok());
  server.Stop();
  server.Run();
}

TEST(HttpServerTest, AnAddressThatCannotBeHadIsAnErrorThatSaysWhy) {
  Served first([](const Request&, Response&) {});
  HttpServer second([](const Request&, Response&) {}, {});
  const std::string port = std::to_string(first.port());
  // The port is already held by `first`; with no SO_REUSEPORT, binding a second time fails.
  base::Result<int> taken = second.Listen("127.0.0.1", first.port());
  ASSERT_FALSE(taken.ok());
  EXPECT_EQ(taken.error().message(), "cannot listen on 127.0.0.1:" + port + ": address already in use");
  // An address from the documentation range that no local interface has, so bind fails; the
  // message shows the requested port, 0.
  base::Result<int> foreign = second.Listen("192.0.2.1", 0);  // TEST-NET: not this machine's
  ASSERT_FALSE(foreign.ok());
  EXPECT_EQ(foreign.error().message(), "cannot listen on 192.0.2.1:0: cannot assign requested address");
}

}  // namespace
}  // namespace velmora::server
