/*
 * Tests ApiClient against ScriptedHttp, which plays back scripted answers and records each request
 * with the FakeClock's elapsed time. URLs, headers, bodies, error texts, retry waits and pacing
 * are all checked without a network or real sleeps. Time moves only through the client's sleeps or
 * the test's Advance, so recorded times show exactly the waits the client asked for. Tests script
 * their answers before calling the client.
 */
#include "dnslink/providers/cloudflare/api_client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>

#include "dnslink/providers/cloudflare/fake_clock_for_tests.h"

namespace velmora::dnslink::cloudflare {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

constexpr const char* kBase = "https://cf.test/client/v4";
// A successful answer with an empty result, which ListZones reads as no zones.
constexpr const char* kEmptyList = R"({"success":true,"errors":[],"messages":[],"result":[]})";

// Answers from a script, one per request, and records each request with
// the fake time at which it was sent.
class ScriptedHttp : public http::HttpClient {
 public:
  explicit ScriptedHttp(FakeClock& clock) : clock_(clock) {}
  void Answer(int status, std::string body) { script_.push_back(http::HttpResponse{status, {}, std::move(body)}); }
  void FailTransport(std::string text) { script_.push_back(base::Error(std::move(text))); }

  base::Result<http::HttpResponse> Do(const http::HttpRequest& request, sync::Context&) override {
    requests.push_back(request);
    // Elapsed is taken before the answer is chosen, so each entry is the fake time at which the
    // client sent that request.
    times.push_back(clock_.Elapsed());
    // Running out of script counts as a transport failure, which the client retries. A test that
    // scripts too few answers therefore shows extra sleeps and requests.
    if (script_.empty()) return base::Error("script ended");
    base::Result<http::HttpResponse> next = std::move(script_.front());
    script_.pop_front();
    return next;
  }

  std::vector<http::HttpRequest> requests;
  std::vector<FakeClock::Duration> times;

 private:
  FakeClock& clock_;
  std::deque<base::Result<http::HttpResponse>> script_;
};

class ApiClientTest : public ::testing::Test {
 protected:
  // The token is not empty, so the Result holds a client and dereferencing it is sound.
  ApiClient TokenClient() { return *ApiClient::WithToken(connection_, "tok-secret"); }

  // Members are built in declaration order: clock_ before http_, which keeps a reference to it,
  // and http_ before connection_, which points at both. Reordering them would hand out references
  // to members not yet built.
  FakeClock clock_;
  ScriptedHttp http_{clock_};
  // trouble stays unset, so these tests see failures only through the returned errors.
  Connection connection_{.http = &http_, .base_url = kBase, .timing = clock_.timing()};
};

TEST_F(ApiClientTest, RefusesEmptyCredentialsBeforeSending) {
  struct Case {
    base::Result<ApiClient> client;
    const char* text;
  };
  Case cases[] = {
      {ApiClient::WithToken(connection_, ""), "invalid credentials: API Token must not be empty"},
      {ApiClient::WithKey(connection_, "", "me@example.com"), "invalid credentials: key & email must not be empty"},
      {ApiClient::WithKey(connection_, "key", ""), "invalid credentials: key & email must not be empty"},
  };
  for (const Case& c : cases) {
    ASSERT_FALSE(c.client.ok());
    EXPECT_EQ(c.client.error().message(), c.text);
  }
  // None of the refused credentials caused a request.
  EXPECT_TRUE(http_.requests.empty());
}

TEST_F(ApiClientTest, AuthenticatesEveryRequestAndSetsContentType) {
  http_.Answer(200, kEmptyList);
  http_.Answer(200, kEmptyList);
  ASSERT_TRUE(TokenClient().ListZones("a.example").ok());
  ASSERT_TRUE(ApiClient::WithKey(connection_, "k1", "me@example.com")->ListZones("a.example").ok());
  // Header order is fixed: the mode's auth headers in the order the factory lists them, then
  // Content-Type.
  EXPECT_THAT(http_.requests[0].headers,
              ElementsAre(http::Header{"Authorization", "Bearer tok-secret"},
                          http::Header{"Content-Type", "application/json"}));
  EXPECT_THAT(http_.requests[1].headers,
              ElementsAre(http::Header{"X-Auth-Key", "k1"}, http::Header{"X-Auth-Email", "me@example.com"},
                          http::Header{"Content-Type", "application/json"}));
}

TEST_F(ApiClientTest, BuildsTheRequestsOfEachOperation) {
  // Two zones share a name and both must come back, since ListZones does not pick one.
  http_.Answer(200, R"({"result":[{"id":"z1","name":"a.example"},{"id":"z2","name":"a.example"}]})");
  http_.Answer(200, R"({"result":[{"id":"r1","type":"TXT","name":"_dnslink.a.example","content":"x"}],
                        "result_info":{"page":1,"per_page":100,"total_pages":1,"count":1,"total_count":1}})");
  http_.Answer(200, R"({"success":true,"result":{}})");
  http_.Answer(200, R"({"success":true,"result":{}})");
  ApiClient client = TokenClient();

  // The literal is split so that the hex escape ends after its two digits; written as one literal,
  // the following 'c' would be read as a third hex digit. The expected URL shows the name's bytes
  // percent-escaped as given, not turned into an xn-- label.
  base::Result<std::vector<Zone>> zones = client.ListZones("b\xc3\xbc" "cher.example");
  ASSERT_TRUE(zones.ok());
  ASSERT_EQ(zones->size(), 2u);
  EXPECT_EQ((*zones)[1].id, "z2");
  base::Result<std::vector<DnsRecord>> records = client.ListDnsRecords("z1", "_dnslink.a.example", "TXT");
  ASSERT_TRUE(records.ok());
  ASSERT_EQ(records->size(), 1u);
  EXPECT_EQ(records->front().id, "r1");
  EXPECT_TRUE(client.CreateDnsRecord("z1", R"({"a":1})").ok());
  // The slash in "r/1" checks that record ids are path-escaped.
  EXPECT_TRUE(client.PatchDnsRecord("z1", "r/1", R"({"b":2})").ok());

  ASSERT_EQ(http_.requests.size(), 4u);
  const std::string base = kBase;
  EXPECT_EQ(http_.requests[0].method, "GET");
  EXPECT_EQ(http_.requests[0].url, base + "/zones?name=b%C3%BCcher.example&per_page=50");
  EXPECT_EQ(http_.requests[0].body, "");
  EXPECT_EQ(http_.requests[1].url, base + "/zones/z1/dns_records?name=_dnslink.a.example&page=1&type=TXT");
  EXPECT_EQ(http_.requests[2].method, "POST");
  EXPECT_EQ(http_.requests[2].url, base + "/zones/z1/dns_records");
  EXPECT_EQ(http_.requests[2].body, R"({"a":1})");
  EXPECT_EQ(http_.requests[3].method, "PATCH");
  EXPECT_EQ(http_.requests[3].url, base + "/zones/z1/dns_records/r%2F1");
  EXPECT_EQ(http_.requests[3].body, R"({"b":2})");
}

// Builds one page holding a single TXT record with the given id, plus page and total_pages under
// "result_info".
std::string RecordsPage(int page, int total_pages, const std::string& id) {
  return R"({"result":[{"id":")" + id + R"(","type":"TXT"}],"result_info":{"page":)" + std::to_string(page) +
         R"(,"total_pages":)" + std::to_string(total_pages) + "}}";
}

TEST_F(ApiClientTest, ListsRecordsPageAfterPage) {
  http_.Answer(200, RecordsPage(1, 3, "r1"));
  http_.Answer(200, RecordsPage(2, 3, "r2"));
  http_.Answer(200, RecordsPage(3, 3, "r3"));
  base::Result<std::vector<DnsRecord>> records = TokenClient().ListDnsRecords("z", "n", "TXT");
  ASSERT_TRUE(records.ok());
  ASSERT_EQ(records->size(), 3u);
  EXPECT_EQ((*records)[2].id, "r3");
  ASSERT_EQ(http_.requests.size(), 3u);
  // The trailing '&' keeps a longer number such as page=30 from matching.
  EXPECT_THAT(http_.requests[2].url, HasSubstr("page=3&"));
}

TEST_F(ApiClientTest, StopsPagingAtTheTotalEvenWhenThePageNumberSticks) {
  http_.Answer(200, RecordsPage(1, 2, "r1"));
  // The server repeats page 1. The client's own counter reaches 2 on the second request and stops;
  // otherwise a third request would hit the end of the script and be retried.
  http_.Answer(200, RecordsPage(1, 2, "r2"));
  ASSERT_TRUE(TokenClient().ListDnsRecords("z", "n", "TXT").ok());
  EXPECT_EQ(http_.requests.size(), 2u);
}

struct ErrorCase {
  int status;
  std::string body;
  // prefix is for texts that end in the JSON reader's message, whose wording comes from the
  // library.
  std::string text;  // the whole error text, or its start when `prefix`
  bool prefix = false;
};

TEST_F(ApiClientTest, TurnsFailedAnswersIntoTheirTexts) {
  // Each case is a 200 or a status from 400 to 499 other than 429, so none is retried. Here 1e300
  // is a float and 18446744073709551615 does not fit int64, so both fail ErrorCode. A null code
  // counts as 0 and adds nothing. The last two 200 cases fail the shape checks: "result" is an
  // object, then an "id" is a number.
  const ErrorCase cases[] = {
      {400, R"({"success":false,"errors":[{"code":1004,"message":"DNS Validation Error"},{"code":0,"message":"again"}]})",
       "HTTP status 400: DNS Validation Error (1004), again"},
      {403, R"({"success":false,"errors":[{"code":10000,"message":"Authentication error"}]})",
       "HTTP status 403: Authentication error (10000)"},
      {404, R"({"success":false,"errors":[]})", "HTTP status 404"},
      {404, R"({"success":false})", "HTTP status 404"},
      {400, "<html>bad</html>", "error unmarshalling the JSON response error body: ", true},
      {400, R"({"errors":[{"code":1e300,"message":"x"}]})",
       "error unmarshalling the JSON response error body: an error code is not an integer"},
      {400, R"({"errors":[{"code":18446744073709551615,"message":"x"}]})",
       "error unmarshalling the JSON response error body: an error code is not an integer"},
      {400, R"({"errors":["x"]})", "error unmarshalling the JSON response error body: an error is not an object"},
      {400, R"({"errors":[{"code":null,"message":"x"}]})", "HTTP status 400: x"},
      {200, "not json", "error unmarshalling the JSON response: ", true},
      {200, R"({"result":{"id":"z"}})", "error unmarshalling the JSON response: ", true},
      {200, R"({"result":[{"id":7}]})", "error unmarshalling the JSON response: ", true},
  };
  // A new client per case brings a new pacer, so no case waits behind the one before it.
  for (const ErrorCase& c : cases) {
    http_.Answer(c.status, c.body);
    base::Result<std::vector<Zone>> zones = TokenClient().ListZones("a.example");
    ASSERT_FALSE(zones.ok()) << c.body;
    if (c.prefix) {
      EXPECT_THAT(zones.error().message(), StartsWith(c.text));
      EXPECT_GT(zones.error().message().size(), c.text.size()) << "the reader's text is missing";
    } else {
      EXPECT_EQ(zones.error().message(), c.text);
    }
  }
  EXPECT_EQ(http_.requests.size(), std::size(cases)) << "none of these is retried";
  EXPECT_TRUE(clock_.sleeps().empty()) << "each client's first request goes at once";
}

TEST_F(ApiClientTest, RetriesAfterOneTwoAndFourSecondsThenGivesUp) {
  struct Case {
    // Four calls: one for the first send and one for each of the three retries.
    std::function<void(ScriptedHttp&)> fail;  // called four times
    std::string text;
  };
  const Case cases[] = {
      {[](ScriptedHttp& h) { h.Answer(502, "<html>"); }, "HTTP status 502: service failure"},
      {[](ScriptedHttp& h) { h.Answer(503, ""); }, "HTTP status 503: service failure"},
      {[](ScriptedHttp& h) { h.Answer(500, R"({"errors":[{"code":5,"message":"Internal"}]})"); },
       "HTTP status 500: Internal (5)"},
      {[](ScriptedHttp& h) { h.Answer(429, R"({"errors":[{"code":971,"message":"Please wait"}]})"); },
       "HTTP status 429: Please wait (971)"},
      {[](ScriptedHttp& h) { h.FailTransport("Couldn't connect to server"); },
       "HTTP request failed: Couldn't connect to server"},
  };
  for (const Case& c : cases) {
    // Each case gets its own clock and server, so its sleeps and times start from zero.
    FakeClock clock;
    ScriptedHttp http(clock);
    Connection connection{.http = &http, .base_url = kBase, .timing = clock.timing()};
    for (int i = 0; i < 4; ++i) c.fail(http);
    base::Status status = ApiClient::WithToken(connection, "t")->CreateDnsRecord("z", "{}");
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().message(), c.text);
    EXPECT_THAT(clock.sleeps(), ElementsAre(seconds(1), seconds(2), seconds(4)));
    // Send times add up the waits: 1, 1+2 and 1+2+4 seconds. The pacer adds nothing, since each
    // wait is longer than its 250 ms.
    EXPECT_THAT(http.times, ElementsAre(seconds(0), seconds(1), seconds(3), seconds(7)));
    // The last attempt still carries the original body.
    EXPECT_EQ(http.requests[3].body, "{}");
  }
}

TEST_F(ApiClientTest, ARetriedRequestThatSucceedsIsASuccess) {
  http_.FailTransport("reset");
  http_.Answer(503, "");
  http_.Answer(200, kEmptyList);
  base::Result<std::vector<Zone>> zones = TokenClient().ListZones("a.example");
  ASSERT_TRUE(zones.ok());
  EXPECT_TRUE(zones->empty());
  // Two failures give two waits, and the third send succeeds and ends the loop.
  EXPECT_THAT(clock_.sleeps(), ElementsAre(seconds(1), seconds(2)));
}

TEST_F(ApiClientTest, PacesRequestsToFourASecond) {
  for (int i = 0; i < 4; ++i) http_.Answer(200, kEmptyList);
  ApiClient client = TokenClient();
  // Trace: "a" goes at 0 and "b" waits 250 ms. The test then moves to 350 ms, so "c" waits 150 ms
  // and goes at 500. After two more seconds, "d" goes at once at 2500.
  ASSERT_TRUE(client.ListZones("a").ok());
  ASSERT_TRUE(client.ListZones("b").ok());
  clock_.Advance(milliseconds(100));
  ASSERT_TRUE(client.ListZones("c").ok());
  clock_.Advance(seconds(2));  // a pause earns no burst
  ASSERT_TRUE(client.ListZones("d").ok());
  EXPECT_THAT(http_.times, ElementsAre(milliseconds(0), milliseconds(250), milliseconds(500), milliseconds(2500)));
  // Advance does not count as a sleep, so only the pacer's two waits are recorded.
  EXPECT_THAT(clock_.sleeps(), ElementsAre(milliseconds(250), milliseconds(150)));
}

TEST_F(ApiClientTest, NeverPutsTheSecretsIntoErrors) {
  http_.Answer(403, R"({"errors":[{"code":10000,"message":"Authentication error"}]})");
  base::Result<std::vector<Zone>> zones = TokenClient().ListZones("a.example");
  ASSERT_FALSE(zones.ok());
  // The token travels in the request header but must not reach the error text.
  EXPECT_THAT(zones.error().message(), ::testing::Not(HasSubstr("tok-secret")));
}

}  // namespace
}  // namespace velmora::dnslink::cloudflare
