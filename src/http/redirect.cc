#include "http/redirect.h"

#include <cctype>
#include <string_view>
#include <utility>

namespace velmora::http {
namespace {

bool EqualFoldAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// Headers that carry a credential: the service's bearer token, cookies, and
// Cloudflare's API key and account e-mail.
bool IsCredentialHeader(std::string_view name) {
  for (std::string_view credential : {"Authorization", "Cookie", "X-Auth-Key", "X-Auth-Email"}) {
    if (EqualFoldAscii(name, credential)) return true;
  }
  return false;
}

bool IsBodyHeader(std::string_view name) {
  return EqualFoldAscii(name, "Content-Type") || EqualFoldAscii(name, "Content-Length");
}

}  // namespace

bool IsRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

HttpRequest RedirectedRequest(const HttpRequest& current, int status, std::string target,
                              const Origin& first_origin, const Origin& target_origin) {
  HttpRequest next;
  next.url = std::move(target);
  bool keep_body = status == 307 || status == 308;
  if (keep_body || current.method == "GET" || current.method == "HEAD") {
    next.method = current.method;
  } else {
    next.method = "GET";
  }
  if (keep_body) next.body = current.body;
  bool same_origin = target_origin == first_origin;
  for (const auto& header : current.headers) {
    if (!same_origin && IsCredentialHeader(header.first)) continue;
    if (!keep_body && IsBodyHeader(header.first)) continue;
    next.headers.push_back(header);
  }
  return next;
}

}  // namespace velmora::http
