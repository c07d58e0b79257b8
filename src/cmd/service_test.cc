/*
 * Checks the helpers the service commands build on: the header list and order ServiceRequest
 * produces, the JSON bodies for site verify, init and commit, the environment override of the API
 * and upload URLs, and swapping in a scripted HTTP client. The table-driven tests run one call per
 * row and stream the URL into failures so the failing row can be told apart.
 */
#include "cmd/service.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "cmd/settings.h"
#include "http/scripted_http_client.h"
#include "tests/support/scoped_env.h"

namespace velmora::cmd {
namespace {

using http::Header;

TEST(ServiceRequest, CommonHeadersInOrder) {
  auth::Credentials creds{"u1", "a@b.c", "Ann", "tok-1"};
  struct Case {
    std::string method, url, type, body;
    std::vector<Header> want;
  };
  const std::string bearer = "Bearer tok-1";
  const Case cases[] = {
      {"GET", "https://api.test/site/get", "", "",
       {{"Authorization", bearer}, {"X-Client", settings::kClientId}}},
      {"POST", "https://api.test/site/verify", "application/json", R"({"site":"blog"})",
       {{"Authorization", bearer}, {"X-Client", settings::kClientId}, {"Content-Type", "application/json"}}},
      {"PUT", "https://up.test/upload", "application/car", std::string("\x3a\xa2", 2),
       {{"Authorization", bearer}, {"X-Client", settings::kClientId}, {"Content-Type", "application/car"}}},
  };
  // Authorization comes first, then X-Client, and Content-Type is added only when a type is given,
  // so the GET row with an empty type expects two headers and the others three.
  for (const Case& c : cases) {
    http::HttpRequest req = ServiceRequest(creds, c.method, c.url, c.type, c.body);
    EXPECT_EQ(req.method, c.method);
    EXPECT_EQ(req.url, c.url);
    EXPECT_EQ(req.headers, c.want) << c.url;
    EXPECT_EQ(req.body, c.body);
  }
}

TEST(ServiceRequest, EmptyTokenStillSendsTheHeader) {
  // Default credentials carry an empty token, yet Authorization is still the first header and
  // holds "Bearer " with its trailing space.
  http::HttpRequest req = ServiceRequest({}, "POST", "u", "", "");
  EXPECT_EQ(req.headers.at(0), (Header{"Authorization", "Bearer "}));
}

TEST(ServiceBodies, MembersInOrderAndEscaped) {
  EXPECT_EQ(SiteVerifyBody("blog"), R"({"site":"blog"})");
  EXPECT_EQ(SiteVerifyBody("a\"b<c>&d\\e\n"), R"({"site":"a\"b\u003cc\u003e\u0026d\\e\n"})");
  EXPECT_EQ(InitBody("my site", "bafyroot"), R"({"name":"my site","root":"bafyroot"})");
  EXPECT_EQ(InitBody("", ""), R"({"name":"","root":""})");
  EXPECT_EQ(InitBody("caf\xc3\xa9\xe2\x80\xa8", "r"), "{\"name\":\"caf\xc3\xa9\\u2028\",\"root\":\"r\"}");
  EXPECT_EQ(CommitBody("req-1"), R"({"id":"req-1"})");
  EXPECT_EQ(CommitBody(""), R"({"id":""})");
}

// Maps a null pointer to nullopt, the form the case table uses for an unset variable, and any
// other text, even empty, to a set value.
std::optional<std::string> Value(const char* text) {
  return text == nullptr ? std::nullopt : std::optional<std::string>(text);
}

TEST(ServiceUrls, EnvironmentOverridesWhenNotEmpty) {
  struct Case {
    const char* api;  // nullptr: unset
    const char* upload;
    std::string want_api, want_upload;
  };
  // Unset and empty variables both fall back to the settings defaults; only non-empty text
  // overrides them.
  const Case cases[] = {
      {nullptr, nullptr, settings::kApiUrl, settings::kUploadUrl},
      {"", "", settings::kApiUrl, settings::kUploadUrl},
      {"http://127.0.0.1:9", "http://127.0.0.1:8", "http://127.0.0.1:9", "http://127.0.0.1:8"},
  };
  for (const Case& c : cases) {
    velmora::testing::ScopedEnv api("VELMORA_API_URL", Value(c.api));
    velmora::testing::ScopedEnv upload("VELMORA_UPLOAD_URL", Value(c.upload));
    EXPECT_EQ(ApiUrl(), c.want_api);
    EXPECT_EQ(UploadUrl(), c.want_upload);
  }
}

TEST(ServiceHttp, ATestClientTakesThePlaceOfThePlatformsOne) {
  http::HttpClient* platform = &ServiceHttp();
  EXPECT_EQ(platform, &http::DefaultHttpClient());
  http::ScriptedHttpClient scripted;
  SetServiceHttp(&scripted);
  EXPECT_EQ(&ServiceHttp(), &scripted);
  // The test expects nullptr to put back the client it saw first, the same one DefaultHttpClient
  // returns.
  SetServiceHttp(nullptr);
  EXPECT_EQ(&ServiceHttp(), platform);
}

}  // namespace
}  // namespace velmora::cmd
