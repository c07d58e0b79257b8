/*
 * Tests the texts built from service answers and the retry loop of CallService. The fixture puts a
 * scripted client in place of the platform's through SetServiceHttp and records each wait instead
 * of sleeping. It also fixes the random draw at 0.5, so each case can check standard error, the
 * number of requests sent and the waits to the millisecond.
 */
#include "cmd/service_call.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "cmd/service.h"
#include "http/scripted_http_client.h"

namespace velmora::cmd {
namespace {

using std::chrono::milliseconds;

// An answer with the given status, body and headers, in HttpResponse's field order.
http::HttpResponse Answer(int status, std::string body, std::vector<http::Header> headers = {}) {
  return http::HttpResponse{status, std::move(headers), std::move(body)};
}

// The cases cover the two JSON members, plain text, markup, multi-line text, a non-string error,
// the 200-byte limit on both paths and control characters.
TEST(ServiceMessage, TheServicesOwnWords) {
  struct Case {
    std::string body, words;
  } cases[] = {
      {R"({"error":"invalid token"})", "invalid token"},
      {R"({"message":"slow down"})", "slow down"},
      {R"({"error":"","message":"both"})", "both"},
      {R"({"missing":"bafy"})", ""},
      {"busy, try later\n", "busy, try later"},
      {"<html><body>502 Bad Gateway</body></html>", ""},
      {"two\nlines", ""},
      {"[]", ""},
      {R"({"error":7})", ""},
      {std::string(201, 'x'), ""},
      {R"({"error":"bad\u001b[2Jthing"})", "bad\\x1b[2Jthing"},
      {R"({"error":")" + std::string(300, 'e') + R"("})", std::string(200, 'e')},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ServiceMessage(c.body), c.words) << c.body;
}

TEST(AnswerTrouble, NamesTheRequestTheStatusTheWordsAndAHint) {
  EXPECT_EQ(AnswerTrouble("POST /site/verify", 401, R"({"error":"invalid token"})"),
            "velmora: POST /site/verify answered 401 (invalid token): log in again with velmora login");
  EXPECT_EQ(AnswerTrouble("POST /token/verify", 401, R"({"error":"unauthorized"})", /*with_login=*/false),
            "velmora: POST /token/verify answered 401 (unauthorized)");
  EXPECT_EQ(AnswerTrouble("PUT upload part 3 of 9", 507, R"({"error":"storage full"})"),
            "velmora: PUT upload part 3 of 9 answered 507 (storage full): the service is out of space");
  EXPECT_EQ(AnswerTrouble("PUT upload part 1 of 1", 507, R"({"error":"quota exceeded"})"),
            "velmora: PUT upload part 1 of 1 answered 507 (quota exceeded): the account's storage quota is used up");
  // An empty body gives no parentheses, and 500 has no hint.
  EXPECT_EQ(AnswerTrouble("POST /commit", 500, ""), "velmora: POST /commit answered 500");
  EXPECT_EQ(NoAnswerTrouble("GET /site/get", base::Error("Get \"http://h/site/get\": connection refused")),
            "velmora: GET /site/get got no answer (Get \"http://h/site/get\": connection refused)");
}

class CallServiceTest : public ::testing::Test {
 protected:
  // Every service call in these tests goes to client_; TearDown puts the platform's client back so
  // that later tests use the real one.
  void SetUp() override { SetServiceHttp(&client_); }
  void TearDown() override { SetServiceHttp(nullptr); }

  // The waits asked for are recorded and over at once.
  RetryTiming Timing() {
    return {.wait = [this](milliseconds wait, sync::Context&) {
              // Returning true tells CallService that the wait ran its course, so the loop goes on
              // to the next attempt.
              waits_.push_back(wait);
              return true;
            },
            .random = [] { return 0.5; }};
  }

  // Calls POST /commit (202) with the answers given in turn (the last one
  // repeated); returns what standard error said.
  std::string Call(std::vector<base::Result<http::HttpResponse>> answers, base::Result<http::HttpResponse>* last) {
    std::size_t next = 0;
    client_.SetHandler([&](const http::HttpRequest&, sync::Context&) {
      // Past the end of the list the last answer is repeated: with a single 503 listed, all four
      // attempts get 503.
      const std::size_t at = next < answers.size() ? next : answers.size() - 1;
      ++next;
      return answers[at];
    });
    ::testing::internal::CaptureStderr();
    // Kept alive for the whole call, since CallService takes it by reference.
    const RetryTiming timing = Timing();
    *last = CallService({"POST /commit", 202}, http::HttpRequest{"POST", "http://svc/commit", {}, "{}"},
                        *sync::Context::Background(), timing);
    return ::testing::internal::GetCapturedStderr();
  }

  http::ScriptedHttpClient client_;
  std::vector<milliseconds> waits_;
};

TEST_F(CallServiceTest, PassingTroublesAreTriedAgainAndOthersAreFinal) {
  const std::string retry = "velmora: POST /commit failed (answered 503); trying again in ";
  struct Case {
    const char* name;
    std::vector<base::Result<http::HttpResponse>> answers;
    int status;  // of the last answer, 0 for none
    std::size_t requests;
    std::string err;
    std::vector<milliseconds> waits;
  };
  // "503 four times" makes four requests and waits 1, 2 and 4 s, then prints the final line with
  // the service's words. 507, 501 and 401 are final at once, with no wait.
  const std::vector<Case> cases = {
      {"202", {Answer(202, "")}, 202, 1, "", {}},
      {"one 503, then 202", {Answer(503, ""), Answer(202, "")}, 202, 2, retry + "1 s (attempt 2 of 4)\n",
       {milliseconds(1000)}},
      {"429 with Retry-After 0, then 202", {Answer(429, "", {{"Retry-After", "0"}}), Answer(202, "")}, 202, 2,
       "velmora: POST /commit failed (answered 429); trying again in 0 s (attempt 2 of 4)\n", {milliseconds(0)}},
      {"503 four times", {Answer(503, R"({"error":"busy"})")}, 503, 4,
       retry + "1 s (attempt 2 of 4)\n" + retry + "2 s (attempt 3 of 4)\n" + retry +
           "4 s (attempt 4 of 4)\nvelmora: POST /commit answered 503 (busy)\n",
       {milliseconds(1000), milliseconds(2000), milliseconds(4000)}},
      {"507 at once", {Answer(507, R"({"error":"storage full"})")}, 507, 1,
       "velmora: POST /commit answered 507 (storage full): the service is out of space\n", {}},
      {"501 at once", {Answer(501, "")}, 501, 1, "velmora: POST /commit answered 501\n", {}},
      {"401 at once", {Answer(401, R"({"error":"invalid token"})")}, 401, 1,
       "velmora: POST /commit answered 401 (invalid token): log in again with velmora login\n", {}},
      {"no answer, then 202", {base::Error("connection refused"), Answer(202, "")}, 202, 2,
       "velmora: POST /commit failed (connection refused); trying again in 1 s (attempt 2 of 4)\n",
       {milliseconds(1000)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    waits_.clear();
    // client_ keeps every request across cases, so the count for this case is the difference from
    // this starting size.
    const std::size_t before = client_.requests().size();
    // Starts as an error so that the ok check proves Call stored a result.
    base::Result<http::HttpResponse> last = base::Error("unset");
    EXPECT_EQ(Call(c.answers, &last), c.err);
    ASSERT_TRUE(last.ok());
    EXPECT_EQ(last->status, c.status);
    EXPECT_EQ(client_.requests().size() - before, c.requests);
    EXPECT_EQ(waits_, c.waits);
  }
}

TEST_F(CallServiceTest, NoAnswerAtAllIsTheLastTransportError) {
  // Starts as an answer so that the failed ok check proves it was replaced by the transport error.
  base::Result<http::HttpResponse> last = Answer(0, "");
  const std::string err = Call({base::Error("connection refused")}, &last);
  ASSERT_FALSE(last.ok());
  EXPECT_EQ(last.error().message(), "connection refused");
  // Three retry notes come first, so only the end of the output is checked; the final line appears
  // because tell_no_answer defaults to true.
  EXPECT_TRUE(err.ends_with("\nvelmora: POST /commit got no answer (connection refused)\n")) << err;
  // One first attempt plus three retries.
  EXPECT_EQ(client_.requests().size(), 4u);
}

}  // namespace
}  // namespace velmora::cmd
