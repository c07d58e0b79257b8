/*
 * Talks to the Cloudflare API through Send, which each operation calls. Send adds the client's
 * auth headers and the JSON content type and paces every attempt. It retries transport failures,
 * 429 and 500-or-above answers, and reports a final failure both as the returned error and through
 * the Connection's trouble callback. The operations build the path with EscapePathSegment and
 * EncodeQuery, parse the body with ParseAnswer and check its shape with the helpers below. Those
 * helpers turn absent or null members into empty values. ListDnsRecords loops over pages; the
 * other calls send one request.
 */
#include "dnslink/providers/cloudflare/api_client.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <utility>

#include "dnslink/providers/cloudflare/api_answer.h"
#include "sync/context.h"

namespace velmora::dnslink::cloudflare {
namespace {

constexpr auto kRequestInterval = std::chrono::milliseconds(250);  // four a second
constexpr int kMaxRetries = 3;
constexpr auto kFirstRetryWait = std::chrono::seconds(1);
constexpr auto kLongestRetryWait = std::chrono::seconds(30);
constexpr const char* kZonesPerPage = "50";

bool Retryable(const base::Result<http::HttpResponse>& answer) {
  // A 500 is retried here, although StatusError calls only statuses above 500 a service failure;
  // any other status from 400 to 499 ends the loop at once.
  return !answer.ok() || answer->status == 429 || answer->status >= 500;
}

std::chrono::steady_clock::duration RetryWait(int retry) {
  // Doubles from one second: retry 1 waits 1 s, retry 2 waits 2 s and retry 3 waits 4 s. The
  // 30-second cap is reached only past kMaxRetries 5, where 32 s would be cut to 30. Send calls
  // this only with a retry of 1 or more, which keeps the shift count from going negative.
  auto wait = kFirstRetryWait * (1LL << (retry - 1));
  return std::min<std::chrono::steady_clock::duration>(wait, kLongestRetryWait);
}

// The "result" member as an array of objects; a missing or null result is empty.
base::Result<std::vector<nlohmann::json>> ResultArray(const nlohmann::json& answer) {
  if (!answer.is_object()) return ShapeError("the answer is not an object");
  auto result = answer.find("result");
  // A missing or null "result" gives no items rather than an error, so ListZones then returns an
  // empty list.
  if (result == answer.end() || result->is_null()) return std::vector<nlohmann::json>();
  if (!result->is_array()) return ShapeError("\"result\" is not an array");
  std::vector<nlohmann::json> items;
  for (const nlohmann::json& item : *result) {
    if (!item.is_object()) return ShapeError("an item of \"result\" is not an object");
    items.push_back(item);
  }
  return items;
}

// A string member of an object; absent or null is "".
base::Result<std::string> StringMember(const nlohmann::json& object, const char* name) {
  auto it = object.find(name);
  if (it == object.end() || it->is_null()) return std::string();
  // Any other type, such as {"id":7}, gives "error unmarshalling the JSON response: \"id\" is not
  // a string".
  if (!it->is_string()) return ShapeError(std::string("\"") + name + "\" is not a string");
  return it->get<std::string>();
}

// A number of "result_info"; absent or null is 0.
base::Result<std::int64_t> PageInfo(const nlohmann::json& answer, const char* name) {
  auto info = answer.find("result_info");
  // Without "result_info" both page numbers read 0, so ListDnsRecords stops after its first
  // request.
  if (info == answer.end() || info->is_null()) return std::int64_t{0};
  if (!info->is_object()) return ShapeError("\"result_info\" is not an object");
  auto it = info->find(name);
  if (it == info->end() || it->is_null()) return std::int64_t{0};
  if (!it->is_number_integer()) return ShapeError(std::string("\"") + name + "\" is not an integer");
  return it->get<std::int64_t>();
}

}  // namespace

ApiClient::ApiClient(const Connection& connection, std::vector<http::Header> auth_headers)
    : connection_(&connection), auth_headers_(std::move(auth_headers)), pacer_(connection.timing, kRequestInterval) {}

base::Result<ApiClient> ApiClient::WithToken(const Connection& connection, std::string token) {
  if (token.empty()) return base::Error("invalid credentials: API Token must not be empty");
  // Refusing here means no request ever goes out with empty credentials, and the error text names
  // neither value.
  return ApiClient(connection, {{"Authorization", "Bearer " + token}});
}

base::Result<ApiClient> ApiClient::WithKey(const Connection& connection, std::string key, std::string email) {
  if (key.empty() || email.empty()) return base::Error("invalid credentials: key & email must not be empty");
  return ApiClient(connection, {{"X-Auth-Key", std::move(key)}, {"X-Auth-Email", std::move(email)}});
}

base::Result<std::string> ApiClient::Send(const std::string& method, const std::string& path_and_query,
                                          const std::string& body) {
  http::HttpRequest request{.method = method, .url = connection_->base_url + path_and_query, .headers = auth_headers_,
                            .body = body};
  // Content-Type is appended after the auth headers, so requests carry the auth headers first and
  // this one last.
  request.headers.emplace_back("Content-Type", "application/json");
  std::shared_ptr<sync::Context> ctx = sync::Context::Background();
  // Placeholder only: the loop runs at least once and overwrites it.
  base::Result<http::HttpResponse> answer = base::Error("no request sent");
  for (int attempt = 0; attempt <= kMaxRetries; ++attempt) {
    // Attempt 0 is the first send and attempts 1 to 3 are the retries. The retry wait comes before
    // the pacer, so the pacer adds nothing once the wait exceeds its interval, giving sends at 0,
    // 1, 3 and 7 seconds.
    if (attempt > 0) connection_->timing.sleep(RetryWait(attempt));
    pacer_.Wait();
    answer = connection_->http->Do(request, *ctx);
    // Any answer that is not retryable, success or not, ends the loop. After the fourth send, the
    // last answer is used whatever it is.
    if (!Retryable(answer)) break;
  }
  // The trouble text names only the method and path, never the headers, so the key and token stay
  // out of it.
  const std::string name = method + " " + path_and_query;
  if (!answer.ok()) {
    if (connection_->trouble) connection_->trouble(name + " got no answer (" + answer.error().message() + ")");
    return base::Error("HTTP request failed: " + answer.error().message());
  }
  if (answer->status >= 400) {
    base::Error error = StatusError(answer->status, answer->body);
    if (connection_->trouble) {
      // The words after "HTTP status <n>: ", which name the status already.
      const std::string head = "HTTP status " + std::to_string(answer->status) + ": ";
      const std::string& text = error.message();
      // For 403 with "HTTP status 403: Authentication error (10000)" the words are "Authentication
      // error (10000)". A bare "HTTP status 404" or an unmarshalling text lacks this head, so its
      // trouble line ends at "answered 404".
      const std::string words = text.starts_with(head) ? text.substr(head.size()) : "";
      connection_->trouble(name + " answered " + std::to_string(answer->status) +
                           (words.empty() ? "" : " (" + words + ")"));
    }
    return error;
  }
  // The body is moved out of the answer, which is not used again.
  return std::move(answer->body);
}

base::Result<std::vector<Zone>> ApiClient::ListZones(const std::string& name) {
  // Only one page is read, so per_page 50 bounds how many zones come back.
  base::Result<std::string> body = Send("GET", "/zones?" + EncodeQuery({{"name", name}, {"per_page", kZonesPerPage}}), "");
  if (!body.ok()) return body.error();
  base::Result<nlohmann::json> answer = ParseAnswer(*body);
  if (!answer.ok()) return answer.error();
  base::Result<std::vector<nlohmann::json>> items = ResultArray(*answer);
  if (!items.ok()) return items.error();
  std::vector<Zone> zones;
  for (const nlohmann::json& item : *items) {
    base::Result<std::string> id = StringMember(item, "id");
    if (!id.ok()) return id.error();
    base::Result<std::string> zone_name = StringMember(item, "name");
    if (!zone_name.ok()) return zone_name.error();
    // Each zone of the answer is kept, even several with the same name; no filtering by name
    // happens here.
    zones.push_back(Zone{.id = std::move(*id), .name = std::move(*zone_name)});
  }
  return zones;
}

base::Result<std::vector<DnsRecord>> ApiClient::ListDnsRecords(const std::string& zone_id, const std::string& name,
                                                               const std::string& type) {
  std::vector<DnsRecord> records;
  // page counts from 1 and goes into the query of each request.
  for (std::int64_t page = 1;; ++page) {
    std::string path = "/zones/" + EscapePathSegment(zone_id) + "/dns_records?" +
                       EncodeQuery({{"name", name}, {"page", std::to_string(page)}, {"type", type}});
    base::Result<std::string> body = Send("GET", path, "");
    if (!body.ok()) return body.error();
    base::Result<nlohmann::json> answer = ParseAnswer(*body);
    if (!answer.ok()) return answer.error();
    base::Result<std::vector<nlohmann::json>> items = ResultArray(*answer);
    if (!items.ok()) return items.error();
    for (const nlohmann::json& item : *items) {
      DnsRecord record;
      // Each pair names a JSON member and the field it fills. A member that is not a string ends
      // the whole listing with its error, and the records gathered so far are dropped.
      for (auto [member, field] : {std::pair{"id", &record.id}, std::pair{"type", &record.type},
                                   std::pair{"name", &record.name}, std::pair{"content", &record.content}}) {
        base::Result<std::string> value = StringMember(item, member);
        if (!value.ok()) return value.error();
        *field = std::move(*value);
      }
      records.push_back(std::move(record));
    }
    // With page 1 and total_pages 3 the walk goes on; with page 3 and total_pages 3 it ends after
    // the third request.
    base::Result<std::int64_t> answer_page = PageInfo(*answer, "page");
    if (!answer_page.ok()) return answer_page.error();
    base::Result<std::int64_t> total_pages = PageInfo(*answer, "total_pages");
    if (!total_pages.ok()) return total_pages.error();
    // The own page counter bounds the walk even when a server keeps
    // answering with the same page number.
    if (*answer_page >= *total_pages || page >= *total_pages) return records;
  }
}

base::Status ApiClient::CreateDnsRecord(const std::string& zone_id, const std::string& body) {
  base::Result<std::string> answer = Send("POST", "/zones/" + EscapePathSegment(zone_id) + "/dns_records", body);
  if (!answer.ok()) return answer.error();
  // The answer is parsed only to confirm it is JSON; its "result" is not read.
  base::Result<nlohmann::json> parsed = ParseAnswer(*answer);
  if (!parsed.ok()) return parsed.error();
  return base::OkStatus();
}

base::Status ApiClient::PatchDnsRecord(const std::string& zone_id, const std::string& record_id,
                                       const std::string& body) {
  // The record id is escaped too, so "r/1" goes out as r%2F1 and stays a single path segment.
  base::Result<std::string> answer = Send(
      "PATCH", "/zones/" + EscapePathSegment(zone_id) + "/dns_records/" + EscapePathSegment(record_id), body);
  if (!answer.ok()) return answer.error();
  base::Result<nlohmann::json> parsed = ParseAnswer(*answer);
  if (!parsed.ok()) return parsed.error();
  return base::OkStatus();
}

}  // namespace velmora::dnslink::cloudflare
