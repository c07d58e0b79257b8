// SetRecord against the fake Cloudflare API, through the platform's HTTP
// client, with a fake clock so that pacing and retries cost no time.
// The fake is a cpp-httplib server, which the system's package provides
// only as a compiled library for the host: the Windows build reaches
// SetRecord over its own client through the end-to-end tests instead.
#include "dnslink/providers/cloudflare/set_record.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "dnslink/providers/cloudflare/fake_clock_for_tests.h"
#include "tests/support/fake_cloudflare.h"
#include "tests/support/scoped_env.h"

namespace velmora::dnslink::cloudflare {
namespace {

using std::chrono::seconds;
using testing::CloudflareRequest;
using testing::FakeCloudflare;
using testing::FakeDnsRecord;
using ::testing::ElementsAre;
using ::testing::Field;
using ::testing::IsEmpty;
using ::testing::StartsWith;

constexpr const char* kCid = "bafybeigdyrzt5sfp7udm7hu76uh7y26nf3efuylqabf3oclgtqy55fbzdi";
constexpr const char* kToken = "tok-1";
constexpr const char* kKey = "key-1";
constexpr const char* kEmail = "me@example.com";

// The exact JSON the client must send, with the key order and the absence of spaces included, so
// any change in how RecordBody writes it fails the body checks.
std::string Body(const std::string& name, const std::string& cid = kCid) {
  return R"({"created_on":"0001-01-01T00:00:00Z","modified_on":"0001-01-01T00:00:00Z","type":"TXT","name":")" +
         name + R"(","content":"dnslink=/ipfs/)" + cid + R"("})";
}

// Matches only the query string of a recorded request; used with ElementsAre, it pins down the
// number and the order of every request.
auto Query(const std::string& query) { return Field(&CloudflareRequest::query, query); }

class SetRecordTest : public ::testing::Test {
 protected:
  // Both credential kinds are allowed, so each test picks its mode through its arguments; any
  // other key, such as "wrong", is rejected by the fake.
  SetRecordTest() {
    cf_.AllowToken(kToken);
    cf_.AllowKey(kKey, kEmail);
  }

  base::Status Set(const std::string& key, const std::string& email, const std::string& domain) {
    return SetRecordOver(connection_, key, email, domain, kCid);
  }

  FakeCloudflare cf_;
  FakeClock clock_;
  // Members are initialized in declaration order, so cf_ and clock_ already exist when their url()
  // and timing() are read here. No trouble callback is set unless a test assigns one.
  Connection connection_{.http = &http::DefaultHttpClient(), .base_url = cf_.url(), .timing = clock_.timing()};
};

TEST_F(SetRecordTest, FindsTheZoneOnTheSecondLookupAndCreatesTheRecord) {
  std::string zone = cf_.AddZone("example.com");
  ASSERT_TRUE(Set(kToken, "", "www.example.com").ok());

  std::vector<CloudflareRequest> requests = cf_.Requests();
  EXPECT_THAT(requests, ElementsAre(Query("name=www.example.com&per_page=50"), Query("name=example.com&per_page=50"),
                                    Query("name=_dnslink.www.example.com&page=1&type=TXT"), Query("")));
  EXPECT_EQ(requests[0].path, "/client/v4/zones");
  EXPECT_EQ(requests[2].path, "/client/v4/zones/" + zone + "/dns_records");
  EXPECT_EQ(requests[3].method, "POST");
  EXPECT_EQ(requests[3].path, "/client/v4/zones/" + zone + "/dns_records");
  EXPECT_EQ(requests[3].body, Body("_dnslink.www.example.com"));
  for (const CloudflareRequest& r : requests) {
    // Token mode sends only the bearer header, and it does so on every request, including the zone
    // lookups.
    EXPECT_EQ(r.headers.at("authorization"), "Bearer tok-1");
    EXPECT_EQ(r.headers.at("content-type"), "application/json");
    EXPECT_EQ(r.headers.count("x-auth-key"), 0u);
  }
  ASSERT_EQ(cf_.Records(zone).size(), 1u);
  EXPECT_EQ(cf_.Records(zone)[0].content, std::string("dnslink=/ipfs/") + kCid);
}

TEST_F(SetRecordTest, AsksEveryCandidateDownToTwoLabels) {
  struct Case {
    std::string domain;
    std::size_t lookups;
  };
  // Only "other.org" exists, so every candidate fails: two labels give one lookup, five labels
  // give four, and one label or an empty name give one.
  for (const Case& c : {Case{"example.com", 1}, Case{"a.b.c.example.com", 4}, Case{"localhost", 1}, Case{"", 1}}) {
    FakeCloudflare cf;
    cf.AllowToken(kToken);
    cf.AddZone("other.org");
    // A fresh fake for each case keeps the request counts from adding up; only the fixture's clock
    // is shared.
    Connection connection{.http = &http::DefaultHttpClient(), .base_url = cf.url(), .timing = clock_.timing()};
    base::Status status = SetRecordOver(connection, kToken, "", c.domain, kCid);
    ASSERT_FALSE(status.ok()) << c.domain;
    EXPECT_EQ(status.error().message(), "cannot find zone, are your credentials correct?");
    EXPECT_EQ(cf.Requests().size(), c.lookups) << c.domain;
  }
}

TEST_F(SetRecordTest, WrongCredentialsLookLikeAMissingZone) {
  cf_.AddZone("example.com");
  base::Status status = Set("wrong", "", "www.example.com");
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().message(), "cannot find zone, are your credentials correct?");
  // Two requests for two candidates, so the 403 answers to the lookups are not retried.
  EXPECT_EQ(cf_.Requests().size(), 2u);
}

// The lookups' own failures do not reach the error, but whoever watches the
// connection is told of each request that failed for good, and why.
TEST_F(SetRecordTest, EachRequestThatFailsForGoodIsTold) {
  cf_.AddZone("example.com");
  std::vector<std::string> told;
  // The callback captures `told` by reference; it is set after construction because connection_ is
  // a plain member.
  connection_.trouble = [&told](const std::string& trouble) { told.push_back(trouble); };
  ASSERT_FALSE(Set("wrong", "", "www.example.com").ok());
  EXPECT_THAT(told, ElementsAre("GET /zones?name=www.example.com&per_page=50 answered 403 (Authentication error (10000))",
                                "GET /zones?name=example.com&per_page=50 answered 403 (Authentication error (10000))"));

  told.clear();
  // Four 503 answers use up the first lookup with all its retries; the second candidate then
  // succeeds, so only one trouble is reported.
  cf_.FailNext(4, 503, "");  // the first lookup, with all its retries
  ASSERT_TRUE(Set(kToken, "", "www.example.com").ok());
  EXPECT_THAT(told, ElementsAre("GET /zones?name=www.example.com&per_page=50 answered 503 (service failure)"));

  told.clear();
  // Nothing listens on port 1, so the request gets no answer and the message carries the transport
  // error text.
  connection_.base_url = "http://127.0.0.1:1/client/v4";
  // "example.com" has only two labels, which gives one lookup and therefore one report.
  ASSERT_FALSE(Set(kToken, "", "example.com").ok());
  ASSERT_EQ(told.size(), 1u);
  EXPECT_THAT(told[0], StartsWith("GET /zones?name=example.com&per_page=50 got no answer (Get \"http://127.0.0.1:1/"));
}

TEST_F(SetRecordTest, FailedLookupsMoveOnToTheNextCandidate) {
  std::string zone = cf_.AddZone("example.com");
  // Once the first lookup's retries are used up, FindZone moves on. The waits double from 1 s to 4
  // s; only the first three sleeps are checked because later requests may add more.
  cf_.FailNext(4, 503, "");  // the first lookup, with all its retries
  ASSERT_TRUE(Set(kToken, "", "www.example.com").ok());
  EXPECT_EQ(cf_.Records(zone).size(), 1u);
  std::vector<FakeClock::Duration> sleeps = clock_.sleeps();
  ASSERT_GE(sleeps.size(), 3u);
  EXPECT_THAT(std::vector(sleeps.begin(), sleeps.begin() + 3), ElementsAre(seconds(1), seconds(2), seconds(4)));
}

TEST_F(SetRecordTest, PatchesTheOneRecordInKeyMode) {
  std::string zone = cf_.AddZone("example.com");
  // The old record's id must survive, which shows that a PATCH was sent rather than a new record
  // being created.
  std::string id = cf_.AddRecord(zone, "TXT", "_dnslink.example.com", "dnslink=/ipfs/old");
  ASSERT_TRUE(Set(kKey, kEmail, "example.com").ok());

  std::vector<FakeDnsRecord> records = cf_.Records(zone);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].id, id);
  EXPECT_EQ(records[0].content, std::string("dnslink=/ipfs/") + kCid);
  // Changes() holds only the requests that modify records, so exactly one PATCH and nothing else.
  std::vector<CloudflareRequest> changes = cf_.Changes();
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].method, "PATCH");
  EXPECT_EQ(changes[0].path, "/client/v4/zones/" + zone + "/dns_records/" + id);
  EXPECT_EQ(changes[0].body, Body("_dnslink.example.com"));
  // Key mode sends the key and the email headers on every request and never the bearer header.
  for (const CloudflareRequest& r : cf_.Requests()) {
    EXPECT_EQ(r.headers.at("x-auth-key"), kKey);
    EXPECT_EQ(r.headers.at("x-auth-email"), kEmail);
    EXPECT_EQ(r.headers.count("authorization"), 0u);
  }
}

TEST_F(SetRecordTest, RefusesTwoRecordsAndChangesNothing) {
  std::string zone = cf_.AddZone("example.com");
  cf_.AddRecord(zone, "TXT", "_dnslink.example.com", "one");
  cf_.AddRecord(zone, "TXT", "_dnslink.example.com", "two");
  base::Status status = Set(kToken, "", "example.com");
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().message(), "too many dns records");
  // Refusing happens before any write, so the two existing records stay untouched.
  EXPECT_THAT(cf_.Changes(), IsEmpty());
}

TEST_F(SetRecordTest, CountsRecordsOnEveryPage) {
  std::string zone = cf_.AddZone("example.com");
  // With one record per page, the second record appears only on page 2, so the count is right only
  // if the listing reads every page: one lookup plus two pages make three requests.
  cf_.SetRecordsPerPage(1);
  cf_.AddRecord(zone, "TXT", "_dnslink.example.com", "one");
  cf_.AddRecord(zone, "TXT", "_dnslink.example.com", "two");
  base::Status status = Set(kToken, "", "example.com");
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().message(), "too many dns records");
  std::vector<CloudflareRequest> requests = cf_.Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[2].query, "name=_dnslink.example.com&page=2&type=TXT");
  EXPECT_THAT(cf_.Changes(), IsEmpty());
}

TEST_F(SetRecordTest, IgnoresRecordsOfOtherTypes) {
  std::string zone = cf_.AddZone("example.com");
  // Neither the CNAME at the same name nor the TXT record at another name counts, so a third
  // record is created.
  cf_.AddRecord(zone, "CNAME", "_dnslink.example.com", "elsewhere.example.net");
  cf_.AddRecord(zone, "TXT", "_dnslink.other.example.com", "dnslink=/ipfs/other");
  ASSERT_TRUE(Set(kToken, "", "example.com").ok());
  std::vector<FakeDnsRecord> records = cf_.Records(zone);
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].content, "elsewhere.example.net");
  EXPECT_EQ(records[2].type, "TXT");
  EXPECT_EQ(records[2].name, "_dnslink.example.com");
}

TEST_F(SetRecordTest, SendsUnicodeZoneNamesAndPunycodeRecordNames) {
  std::string zone = cf_.AddZone("b\xc3\xbc" "cher.example");
  ASSERT_TRUE(Set(kToken, "", "www.b\xc3\xbc" "cher.example").ok());
  std::vector<CloudflareRequest> requests = cf_.Requests();
  // Zone lookups carry the Unicode name as percent-encoded UTF-8, while the record listing and the
  // body use the Punycode form.
  EXPECT_THAT(requests, ElementsAre(Query("name=www.b%C3%BCcher.example&per_page=50"),
                                    Query("name=b%C3%BCcher.example&per_page=50"),
                                    Query("name=_dnslink.www.xn--bcher-kva.example&page=1&type=TXT"), Query("")));
  EXPECT_EQ(requests[3].body, Body("_dnslink.www.xn--bcher-kva.example"));
}

TEST_F(SetRecordTest, RefusesEmptyCredentialsWithoutSending) {
  struct Case {
    std::string key, email, text;
  };
  // An empty key fails in both modes with the mode's own message, and no request goes out, as
  // checked after the loop.
  for (const Case& c : {Case{"", "", "invalid credentials: API Token must not be empty"},
                        Case{"", kEmail, "invalid credentials: key & email must not be empty"}}) {
    base::Status status = Set(c.key, c.email, "example.com");
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().message(), c.text);
  }
  EXPECT_THAT(cf_.Requests(), IsEmpty());
}

TEST_F(SetRecordTest, ReturnsTheErrorsOfTheRecordRequests) {
  struct Case {
    int status;
    std::string body;
    std::string text;
    bool prefix;
  };
  const Case cases[] = {
      {400, R"({"success":false,"errors":[{"code":9005,"message":"Content is invalid"}]})",
       "HTTP status 400: Content is invalid (9005)", false},
      {503, "", "HTTP status 503: service failure", false},
      {200, "{not json", "error unmarshalling the JSON response: ", true},
  };
  for (const Case& c : cases) {
    FakeCloudflare cf;
    cf.AllowToken(kToken);
    cf.AddZone("example.com");
    Connection connection{.http = &http::DefaultHttpClient(), .base_url = cf.url(), .timing = clock_.timing()};
    // The path filter fails only the record listing. A 503 needs four failures to use up its
    // retries; the 400 answer and the unreadable JSON fail at their first answer. Unlike the
    // lookups' errors, these errors reach the caller.
    cf.FailNext(c.status == 503 ? 4 : 1, c.status, c.body, "/dns_records");  // the listing fails
    base::Status status = SetRecordOver(connection, kToken, "", "example.com", kCid);
    ASSERT_FALSE(status.ok());
    if (c.prefix) {
      EXPECT_THAT(status.error().message(), StartsWith(c.text));
    } else {
      EXPECT_EQ(status.error().message(), c.text);
    }
    EXPECT_THAT(cf.Changes(), IsEmpty());
  }
}

TEST_F(SetRecordTest, ReportsTransportFailures) {
  std::string url;
  {
    // The fake is destroyed at the end of this block, so `url` points at a port where nothing
    // listens.
    FakeCloudflare gone;
    url = gone.url();
  }
  Connection connection{.http = &http::DefaultHttpClient(), .base_url = url, .timing = clock_.timing()};
  base::Result<ApiClient> client = ApiClient::WithToken(connection, kToken);
  base::Result<std::vector<Zone>> zones = client->ListZones("example.com");
  ASSERT_FALSE(zones.ok());
  EXPECT_THAT(zones.error().message(), StartsWith("HTTP request failed: "));
  // Transport failures are retried with waits of 1, 2 and 4 seconds on the fake clock, and then
  // the error is returned.
  EXPECT_THAT(clock_.sleeps(), ElementsAre(seconds(1), seconds(2), seconds(4)));
}

// A plain test without the fixture: SetRecord builds its own connection with the real clock, so
// only the environment decides where the requests go.
TEST(SetRecord, GoesToTheAddressOfTheEnvironment) {
  FakeCloudflare cf;
  cf.AllowToken(kToken);
  std::string zone = cf.AddZone("example.com");
  base::Status status = base::OkStatus();
  {
    // The trailing "/" in the variable is dropped by ApiBaseUrl.
    velmora::testing::ScopedEnv api("VELMORA_CLOUDFLARE_API_URL", cf.url() + "/");
    EXPECT_EQ(ApiBaseUrl(), cf.url());
    status = SetRecord(kToken, "", "example.com", *ipfs::Cid::FromString(kCid), [](const std::string&) {});
  }
  ASSERT_TRUE(status.ok());
  EXPECT_EQ(cf.Records(zone).at(0).content, std::string("dnslink=/ipfs/") + kCid);
  // A nullopt value unsets the variable for this scope, so the default address comes back.
  velmora::testing::ScopedEnv unset("VELMORA_CLOUDFLARE_API_URL", std::nullopt);
  EXPECT_EQ(ApiBaseUrl(), "https://api.cloudflare.com/client/v4");
}

}  // namespace
}  // namespace velmora::dnslink::cloudflare
