/*
 * Resolves the service's base addresses from environment variables or the build's settings and
 * holds the replaceable HTTP client that service calls go through. It also builds authorized
 * requests and their JSON bodies. NewServiceRequest reads the stored credentials and passes them
 * to ServiceRequest, which adds the common headers.
 */
#include "cmd/service.h"

#include <atomic>
#include <utility>

#include "base/home_dir.h"
#include "base/text.h"
#include "cmd/settings.h"
#include "codec/json_record.h"

namespace velmora::cmd {
namespace {

// nullptr stands for the platform's default client; the pointer is atomic so that storing and
// loading it need no other locking.
std::atomic<http::HttpClient*> g_service_http{nullptr};

// A base address without trailing "/"s, so that "<base>/token/verify" is
// what the service expects.
std::string Override(const char* variable, const char* setting) {
  std::string value = base::GetEnv(variable);
  // An empty variable counts as unset, and trailing slashes are stripped from either source, so
  // "<base>/" and "<base>//" both give "<base>".
  return std::string(base::WithoutTrailingSlashes(value.empty() ? setting : value));
}

}  // namespace

http::HttpClient& ServiceHttp() {
  http::HttpClient* client = g_service_http.load();
  return client != nullptr ? *client : http::DefaultHttpClient();
}

void SetServiceHttp(http::HttpClient* client) { g_service_http.store(client); }

std::string ApiUrl() { return Override("VELMORA_API_URL", settings::kApiUrl); }
std::string UploadUrl() { return Override("VELMORA_UPLOAD_URL", settings::kUploadUrl); }
std::string ConsoleUrl() { return Override("VELMORA_CONSOLE_URL", settings::kConsoleUrl); }

std::string SiteDomain() {
  std::string value = base::GetEnv("VELMORA_SITE_DOMAIN");
  // Unlike the base addresses, the domain is returned as given, slashes included.
  return value.empty() ? settings::kSiteDomain : value;
}

http::HttpRequest ServiceRequest(const auth::Credentials& creds, std::string method, std::string url,
                                 std::string content_type, std::string body) {
  http::HttpRequest request{std::move(method), std::move(url), {}, std::move(body)};
  request.headers.emplace_back("Authorization", "Bearer " + creds.AccessToken);
  request.headers.emplace_back("X-Client", settings::kClientId);
  // An empty content type adds no header, so callers without a body can pass "".
  if (!content_type.empty()) request.headers.emplace_back("Content-Type", std::move(content_type));
  return request;
}

base::Result<http::HttpRequest> NewServiceRequest(std::string method, std::string url,
                                                  std::string content_type, std::string body) {
  base::Result<auth::Credentials> creds = auth::GetCredentials();
  // With no credentials the request is not built, and GetCredentials' error is passed on
  // unchanged.
  if (!creds.ok()) return creds.error();
  return ServiceRequest(*creds, std::move(method), std::move(url), std::move(content_type), std::move(body));
}

std::string SiteVerifyBody(const std::string& site) {
  std::string s = site;
  // The record layer is given pointers to local copies of the arguments.
  return codec::WriteJsonCompact({{"site", &s}});
}

std::string InitBody(const std::string& name, const std::string& root) {
  std::string n = name, r = root;
  return codec::WriteJsonCompact({{"name", &n}, {"root", &r}});
}

std::string CommitBody(const std::string& request_id) {
  std::string id = request_id;
  return codec::WriteJsonCompact({{"id", &id}});
}

}  // namespace velmora::cmd
