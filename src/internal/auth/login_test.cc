// Login through a scripted client. The answers here never store anything:
// a stored login is checked end to end, in a temporary home.
#include "internal/auth/login.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "http/scripted_http_client.h"

namespace velmora::auth {
namespace {

using http::Header;
using http::HttpResponse;
using http::ScriptedHttpClient;

// Aims Login at the scripted client with a fixed base address and client id, so the expected URL
// and User-Agent are known.
LoginService At(ScriptedHttpClient& client) { return {"https://api.test", "cli-id", &client}; }

TEST(Login, SendsTheTokenWithItsOwnHeadersOnly) {
  // The 401 answer only ends the call; what matters is the single request the client records.
  ScriptedHttpClient client(ScriptedHttpClient::Always(401, ""));
  (void)Login("vm_a\"<&>\\b", At(client));
  ASSERT_EQ(client.requests().size(), 1u);
  const http::HttpRequest req = client.requests()[0];
  EXPECT_EQ(req.method, "POST");
  EXPECT_EQ(req.url, "https://api.test/token/verify");
  EXPECT_EQ(req.headers, (std::vector<Header>{{"Accept", "application/json"},
                                              {"Content-Type", "application/json"},
                                              {"User-Agent", "Velmora CLI (cli-id)"}}));
  EXPECT_EQ(req.body, R"({"token":"vm_a\"\u003c\u0026\u003e\\b"})");
}

TEST(Login, AnyStatusButOkIsAServerError) {
  // Each of these codes fails with one message and prints nothing, even though the body would read
  // as a valid record.
  for (int status : {201, 202, 204, 301, 400, 401, 403, 500, 503}) {
    ScriptedHttpClient client(ScriptedHttpClient::Always(
        status, R"({"uid":"u","email":"e","displayName":"d","accessToken":"t"})"));
    ::testing::internal::CaptureStdout();
    base::Result<Credentials> creds = Login("t", At(client));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "") << status;
    ASSERT_FALSE(creds.ok()) << status;
    EXPECT_EQ(creds.error().message(), "a server error occured - please try again later");
  }
}

TEST(Login, UnreadableAnswerIsPrintedAndReturned) {
  // The bodies are not JSON, have a number where a string belongs, are an array, or are empty.
  // Each must give a non-empty error that is exactly what was printed after the prefix.
  const char* bodies[] = {"not json", R"({"uid":"u","email":42})", "[1,2]", ""};
  for (const char* body : bodies) {
    ScriptedHttpClient client(ScriptedHttpClient::Always(200, body));
    ::testing::internal::CaptureStdout();
    base::Result<Credentials> creds = Login("t", At(client));
    std::string out = ::testing::internal::GetCapturedStdout();
    ASSERT_FALSE(creds.ok()) << body;
    EXPECT_EQ(out, "Could not unmarshal responseBytes in refresh. " + creds.error().message()) << body;
    EXPECT_FALSE(creds.error().message().empty());
  }
}

TEST(Login, TransportFailureTakesTheErrorExit) {
  // A transport error from the client is never returned: it ends the process with code 1 and its
  // message after "Error: ".
  ScriptedHttpClient client([](const http::HttpRequest&, sync::Context&) -> base::Result<HttpResponse> {
    return base::Error("Post \"https://api.test/token/verify\": connection refused");
  });
  EXPECT_EXIT((void)Login("secret-token", At(client)), ::testing::ExitedWithCode(1),
              "^Error: Post \"https://api.test/token/verify\": connection refused\n$");
}

}  // namespace
}  // namespace velmora::auth
