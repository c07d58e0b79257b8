// velmora-service's HTTP/1.1 as RFC 9112 protects it: requests whose
// framing a proxy in front could read differently are refused with 400 and
// the connection closed, nothing after them served; pipelined requests are
// answered in order; every answer carries Date and nosniff.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "tests/e2e/front_door_fixture.h"

namespace velmora::testing {
namespace {

using namespace std::chrono_literals;

// The fixture only deploys: with an empty flag list ServeBlog skips StartService, then logs in and
// deploys the 4 KiB page as site "blog", so every test here begins with that page servable.
class FrontDoorFraming : public FrontDoorTest {
 protected:
  FrontDoorFraming() { ServeBlog(); }
};

// Each case is written on a fresh connection, followed at once by the smuggled GET. It must draw
// one JSON error answer with Connection: close, then the end of the stream with no second answer.
TEST_F(FrontDoorFraming, MalformedRequestsAreRefusedAndTheConnectionClosed) {
  const std::string host = "Host: " + BlogHost() + "\r\n";
  // Each case ends with a request that must never be answered: what a
  // lenient reading would take for the next request.
  const std::string smuggled = "GET /index.html HTTP/1.1\r\n" + host + "\r\n";
  // what labels the case in failure traces, bytes is the whole malformed request, and status is
  // the code it must draw.
  struct Case {
    const char* what;
    std::string bytes;
    int status;
  } cases[] = {
      {"two different lengths", "POST /init HTTP/1.1\r\n" + host + "Content-Length: 3\r\nContent-Length: 70\r\n\r\nabc",
       400},
      {"a transfer coding that does not end in chunked",
       "POST /init HTTP/1.1\r\n" + host + "Transfer-Encoding: gzip\r\n\r\n", 400},
      {"chunked beside a length", "POST /init HTTP/1.1\r\n" + host +
                                      "Transfer-Encoding: chunked\r\nContent-Length: 5\r\n\r\n0\r\n\r\n",
       400},
      {"chunked in HTTP/1.0", "POST /init HTTP/1.0\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", 400},
      {"a coding other than chunked", "POST /init HTTP/1.1\r\n" + host + "Transfer-Encoding: gzip, chunked\r\n\r\n",
       501},
      {"two Host headers", "GET / HTTP/1.1\r\n" + host + "Host: other.localhost\r\n\r\n", 400},
      {"no Host", "GET / HTTP/1.1\r\n\r\n", 400},
      {"white space before the colon", "GET / HTTP/1.1\r\nHost : " + BlogHost() + "\r\n\r\n", 400},
      {"a folded line", "GET / HTTP/1.1\r\n" + host + "X-A: a\r\n b\r\n\r\n", 400},
      {"bare LF line ends", "GET / HTTP/1.1\n" + host.substr(0, host.size() - 2) + "\n\n", 400},
      {"a final blank line of a bare LF", "GET / HTTP/1.1\r\n" + host + "\n", 400},
      {"a bare CR", "GET / HTTP/1.1\r\n" + host + "X-A: a\rb\r\n\r\n", 400},
      {"a request line without a version", "GET /\r\n" + host + "\r\n", 400},
      {"a request line with three words and more", "GET / HTTP/1.1 x\r\n" + host + "\r\n", 400},
      {"an unknown version", "GET / HTTP/3.0\r\n" + host + "\r\n", 400},
      {"a request line of 8 KiB and more", "GET /" + std::string(8200, 'a') + " HTTP/1.1\r\n" + host + "\r\n",
       414},
      {"header lines of 64 KiB and more", "GET / HTTP/1.1\r\n" + host + "X-A: " + std::string(66000, 'a') + "\r\n\r\n",
       431},
      {"101 header lines", [&] {
         // Host plus the 100 lines X-0 to X-99 makes 101 header lines, one past the limit, so the
         // answer is 431 rather than 400.
         std::string bytes = "GET / HTTP/1.1\r\n" + host;
         for (int i = 0; i < 100; ++i) bytes += "X-" + std::to_string(i) + ": a\r\n";
         return bytes + "\r\n";
       }(),
       431},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RawConnection raw(port());
    // The smuggled request rides in the same write, so a server that accepted the malformed
    // framing would find it already buffered and answer it.
    ASSERT_TRUE(raw.Send(c.bytes + smuggled));
    std::optional<RawAnswer> answer = raw.ReadAnswer(5s);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, c.status);
    EXPECT_EQ(answer->Header("Connection"), "close");
    EXPECT_EQ(answer->Header("Content-Type"), "application/json");
    EXPECT_EQ(answer->Header("X-Content-Type-Options"), "nosniff");
    EXPECT_FALSE(answer->Header("Date").empty());
    EXPECT_EQ(raw.ReadAll(5s), "");  // nothing more, and the end
  }
}

// Seven requests are written in one send; the sixth asks to close, so only six answers may come,
// in the order the requests were sent.
TEST_F(FrontDoorFraming, PipelinedRequestsAreAnsweredInOrder) {
  RawConnection raw(port());
  // The chunked body arrives as chunks of 5, 9 and 2 bytes that join to {"token":"vm_x"}, which
  // the service answers 401 invalid token; the 404 that follows depends on the chunks, and the 0
  // chunk ending them, being framed right.
  const std::string chunked_verify =
      "POST /token/verify HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n"
      "5\r\n{\"tok\r\n9\r\nen\":\"vm_x\r\n2\r\n\"}\r\n0\r\n\r\n";
  ASSERT_TRUE(raw.Send(Request("GET", "/") + "GET /site/get HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n" +
                       Request("HEAD", "/") + chunked_verify + Request("GET", "/nothing-here") +
                       Request("GET", "/", "Connection: close\r\n") + Request("GET", "/")));
  struct Expected {
    int status;
    std::string body;
  } expected[] = {
      {200, Page()},
      {401, R"({"error":"unauthorized"})"},
      {200, ""},
      {401, R"({"error":"invalid token"})"},
      {404, ""},
      {200, Page()},
  };
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.status);
    // The third answer belongs to HEAD /, whose answer carries no body, so it is read with
    // ReadHeadAnswer instead of ReadAnswer.
    const bool head = &e == &expected[2];
    std::optional<RawAnswer> answer = head ? raw.ReadHeadAnswer(5s) : raw.ReadAnswer(5s);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, e.status);
    // The 404 body is left unchecked; only its status and the common headers are.
    if (e.status != 404) {
      EXPECT_EQ(answer->body, e.body);
    }
    EXPECT_EQ(answer->Header("X-Content-Type-Options"), "nosniff");
    EXPECT_FALSE(answer->Header("Date").empty());
  }
  EXPECT_EQ(raw.ReadAll(5s), "");  // the last request came after "close"
}

}  // namespace
}  // namespace velmora::testing
