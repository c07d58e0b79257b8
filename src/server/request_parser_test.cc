/*
 * Tests RequestParser on whole heads and on chunked bodies fed after a head. Most cases go through
 * Parse, which builds a fresh Request and parser and keeps only the status ParseHead returns.
 * Framing cases are listed as tables, each name shown on failure, so one run reports every case
 * that differs.
 */
#include "server/request_parser.h"

#include <gtest/gtest.h>

#include <string>

namespace velmora::server {
namespace {

// The status ParseHead gave (0 when sound) together with the Request it filled.
struct Parsed {
  int refusal;
  Request request;
};

// The body string is dropped and the 1000-byte cap is never reached, since ParseHead alone reads
// no body.
Parsed Parse(const std::string& head) {
  Parsed parsed{0, {}};
  std::string body;
  RequestParser parser(parsed.request, body, 1000);
  parsed.refusal = parser.ParseHead(head);
  return parsed;
}

TEST(RequestParserTest, FillsTheRequest) {
  // "%20" in the path decodes to a space. "%2" is the last two bytes before "?", so `i + 2 <
  // path.size()` fails and it stays. The query's "%41" is not decoded at all, because DecodePath
  // stops at "?".
  Parsed parsed = Parse(
      "PUT /a%20b/c%2?q=%41 HTTP/1.1\r\nHost: site.example:80\r\nX-Thing: a b\r\nContent-Length: 5\r\n\r\n");
  ASSERT_EQ(parsed.refusal, 0);
  const Request& r = parsed.request;
  EXPECT_EQ(r.method, "PUT");
  EXPECT_EQ(r.target, "/a%20b/c%2?q=%41");
  EXPECT_EQ(r.path, "/a b/c%2");  // a "%" without two hex digits stays
  EXPECT_EQ(r.host, "site.example:80");
  EXPECT_EQ(r.Header("x-thing"), "a b");
  EXPECT_EQ(r.content_length, 5u);
  // Host and Content-Length are kept in headers too, beside X-Thing: on_field_impl stores every
  // field it does not refuse.
  EXPECT_EQ(r.headers.size(), 3u);
}

// Both parsers share one Request, as a connection's successive requests do.
TEST(RequestParserTest, ReusesTheRequestOfTheRequestBefore) {
  Request request;
  std::string body;
  RequestParser first(request, body, 1000);
  ASSERT_EQ(first.ParseHead("GET / HTTP/1.1\r\nHost: a\r\nA: 1\r\nB: 2\r\n\r\n"), 0);
  RequestParser second(request, body, 1000);
  ASSERT_EQ(second.ParseHead("GET /x HTTP/1.1\r\nHost: b\r\n\r\n"), 0);
  // The first head left three slots. on_header_impl resizes headers to the one field the second
  // head filled, so A and B are gone.
  EXPECT_EQ(request.headers, (Headers{{"Host", "b"}}));
  // ParseHead assigns content_length on every head, so nothing carries over from the request
  // before.
  EXPECT_EQ(request.content_length, std::nullopt);
}

// The framing that RFC 9112 asks a server to refuse, past the line checks
// of HeadScan.
TEST(RequestParserTest, TableOfFraming) {
  // No Host here, so each case that needs one adds it. `post` already has one.
  const std::string get = "GET / HTTP/1.1\r\n";
  const std::string post = "POST / HTTP/1.1\r\nHost: a\r\n";
  // `what` names the case in the failure trace; `refusal` is the status ParseHead must return.
  struct Case {
    const char* what;
    std::string head;
    int refusal;
  } cases[] = {
      {"one Host", get + "Host: a\r\n\r\n", 0},
      {"no Host in HTTP/1.1", get + "\r\n", 400},
      {"no Host in HTTP/1.0", "GET / HTTP/1.0\r\n\r\n", 0},
      {"two Host headers", get + "Host: a\r\nHost: b\r\n\r\n", 400},
      {"two equal Host headers", get + "Host: a\r\nHost: a\r\n\r\n", 400},
      {"an empty Host", get + "Host:\r\n\r\n", 0},
      {"two equal lengths", post + "Content-Length: 3\r\nContent-Length: 3\r\n\r\n", 0},
      {"two different lengths", post + "Content-Length: 3\r\nContent-Length: 4\r\n\r\n", 400},
      {"a list of different lengths", post + "Content-Length: 3, 4\r\n\r\n", 400},
      {"a length that is no number", post + "Content-Length: 3a\r\n\r\n", 400},
      {"a negative length", post + "Content-Length: -3\r\n\r\n", 400},
      {"chunked", post + "Transfer-Encoding: chunked\r\n\r\n", 0},
      {"chunked in any case", post + "Transfer-Encoding: Chunked\r\n\r\n", 0},
      {"chunked and a length", post + "Transfer-Encoding: chunked\r\nContent-Length: 3\r\n\r\n", 400},
      {"a length and chunked", post + "Content-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n", 400},
      {"gzip and a length", post + "Transfer-Encoding: gzip\r\nContent-Length: 3\r\n\r\n", 400},
      {"gzip alone", post + "Transfer-Encoding: gzip\r\n\r\n", 400},
      {"chunked, then gzip", post + "Transfer-Encoding: chunked, gzip\r\n\r\n", 400},
      {"gzip, then chunked", post + "Transfer-Encoding: gzip, chunked\r\n\r\n", 501},
      {"chunked twice", post + "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n", 400},
      {"chunked in HTTP/1.0", "POST / HTTP/1.0\r\nTransfer-Encoding: chunked\r\n\r\n", 400},
      {"an empty Transfer-Encoding", post + "Transfer-Encoding:\r\n\r\n", 400},
      {"HTTP/2.0", "GET / HTTP/2.0\r\nHost: a\r\n\r\n", 400},
      {"HTTP/1.1 in lower case", "GET / http/1.1\r\nHost: a\r\n\r\n", 400},
      {"no version", "GET /\r\nHost: a\r\n\r\n", 400},
      {"two spaces after the method", "GET  / HTTP/1.1\r\nHost: a\r\n\r\n", 400},
      {"a space in the target", "GET /a b HTTP/1.1\r\nHost: a\r\n\r\n", 400},
      {"a control byte in the target", std::string("GET /a\x01 HTTP/1.1\r\nHost: a\r\n\r\n"), 400},
      {"no method", " / HTTP/1.1\r\nHost: a\r\n\r\n", 400},
      {"a method that is no token", "G(T / HTTP/1.1\r\nHost: a\r\n\r\n", 400},
      {"a control byte in a value", std::string(get + "Host: a\r\nX: a\x01\r\n\r\n"), 400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Parse(c.head).refusal, c.refusal);
  }
}

// Each case parses a chunked head with a 1000-byte cap, then feeds the body in one PutChunked call
// and checks the status, completion and the bytes decoded.
TEST(RequestParserTest, AChunkedBodyUpToItsCap) {
  struct Case {
    const char* what;
    std::string body;
    int refusal;
    bool done;
    // A body of 0x3e9 = 1001 bytes exceeds 1000 - 0 and is 413 with nothing kept. 0x3e8 = 1000
    // fits exactly, so the next 1-byte chunk exceeds 1000 - 1000 = 0: 413, with the first 1000
    // bytes kept.
    std::string decoded;
  } cases[] = {
      {"two chunks", "3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n", 0, true, "abcde"},
      {"a trailer, which is not a header of the request", "1\r\na\r\n0\r\nHost: b\r\n\r\n", 0, true, "a"},
      {"half a chunk", "5\r\nab", 0, false, "ab"},
      {"a chunk over the cap", "3e9\r\n", 413, false, ""},
      {"chunks over the cap together", "3e8\r\n" + std::string(1000, 'x') + "\r\n1\r\n", 413, false,
       std::string(1000, 'x')},
      {"a long chunk extension", "1;" + std::string(300, 'e') + "\r\na\r\n0\r\n\r\n", 400, false, ""},
      {"a size that is no number", "zz\r\n", 400, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Request request;
    std::string body;
    RequestParser parser(request, body, 1000);
    ASSERT_EQ(parser.ParseHead("POST / HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\n"), 0);
    int refusal = 0;
    // The count taken is not checked. `refusal` stays 0 both when the body ends and when more
    // bytes are needed, as in "half a chunk", where eager delivery has already appended "ab".
    parser.PutChunked(c.body, refusal);
    EXPECT_EQ(refusal, c.refusal);
    EXPECT_EQ(parser.is_done(), c.done);
    EXPECT_EQ(body, c.decoded);
    // A trailer's Host arrives after the head is done, so on_field_impl ignores it.
    EXPECT_EQ(request.Header("Host"), "a");
  }
}

}  // namespace
}  // namespace velmora::server
