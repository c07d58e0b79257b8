// Cloudflare's answers on arbitrary bytes, through the API client as the
// record update uses it: the zone list, the record list (page after page),
// the record writes and the error bodies of failed answers. The client must
// end, and no error may carry the API token or key (unless the answer
// itself does).
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "dnslink/providers/cloudflare/api_answer.h"
#include "dnslink/providers/cloudflare/api_client.h"
#include "fuzz/fuzz_check.h"
#include "http/scripted_http_client.h"

namespace cf = velmora::dnslink::cloudflare;
using velmora::http::HttpRequest;
using velmora::http::HttpResponse;
using velmora::http::ScriptedHttpClient;

namespace {

constexpr const char* kToken = "fuzz-api-token-6d1f";
constexpr const char* kKey = "fuzz-api-key-93be";
// A server that keeps announcing more pages is followed this far, then the
// transport fails.
constexpr int kAnswers = 4;

// The answer being fuzzed; the reader's error may quote it, so a secret the
// answer itself holds may come back.
std::string_view answer;

void CheckError(const velmora::base::Error& error) {
  for (std::string_view secret : {kToken, kKey}) {
    FUZZ_CHECK(answer.find(secret) != std::string_view::npos || error.message().find(secret) == std::string::npos);
  }
}

template <typename T>
void CheckResult(const velmora::base::Result<T>& result) {
  if (!result.ok()) CheckError(result.error());
}

void CheckStatus(const velmora::base::Status& status) {
  if (!status.ok()) CheckError(status.error());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string body(reinterpret_cast<const char*>(data), size);
  answer = body;

  for (int status : {400, 403, 429, 500, 503}) CheckError(cf::StatusError(status, body));
  CheckResult(cf::ParseAnswer(body));

  int answered = 0;
  ScriptedHttpClient http([&](const HttpRequest&, velmora::sync::Context&) -> velmora::base::Result<HttpResponse> {
    if (++answered > kAnswers) return velmora::base::Error("connection refused");
    return HttpResponse{200, {}, body};
  });
  std::chrono::steady_clock::time_point now{};
  cf::Connection connection{.http = &http,
                            .base_url = "http://127.0.0.1:9",
                            .timing = cf::Timing{.now = [&now] { return now; },
                                                 .sleep = [&now](std::chrono::steady_clock::duration d) { now += d; }}};
  for (bool key_mode : {false, true}) {
    velmora::base::Result<cf::ApiClient> client = key_mode ? cf::ApiClient::WithKey(connection, kKey, "a@b.example")
                                                           : cf::ApiClient::WithToken(connection, kToken);
    FUZZ_CHECK(client.ok());
    answered = 0;
    CheckResult(client->ListZones("example.com"));
    answered = 0;
    CheckResult(client->ListDnsRecords("zone", "_dnslink.example.com", "TXT"));
    answered = 0;
    CheckStatus(client->CreateDnsRecord("zone", "{}"));
    answered = 0;
    CheckStatus(client->PatchDnsRecord("zone", "record", "{}"));
  }
  return 0;
}
