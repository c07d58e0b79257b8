/*
 * Builds the next request of a redirect chain from the current one. The status decides whether the
 * method and body carry over. Comparing the target's origin with the first request's origin
 * decides whether credential headers carry over. Headers that are kept stay in their original
 * order.
 */
#include "http/redirect.h"

#include <string_view>
#include <utility>

#include "base/text.h"

namespace velmora::http {
namespace {

// Headers that carry a credential: the service's bearer token, cookies, and
// Cloudflare's API key and account e-mail.
bool IsCredentialHeader(std::string_view name) {
  for (std::string_view credential : {"Authorization", "Cookie", "X-Auth-Key", "X-Auth-Email"}) {
    if (base::EqualFoldAscii(name, credential)) return true;
  }
  return false;
}

bool IsBodyHeader(std::string_view name) {
  return base::EqualFoldAscii(name, "Content-Type") || base::EqualFoldAscii(name, "Content-Length");
}

}  // namespace

bool IsRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

HttpRequest RedirectedRequest(const HttpRequest& current, int status, std::string target,
                              const Origin& first_origin, const Origin& target_origin) {
  HttpRequest next;
  next.url = std::move(target);
  // Only 307 and 308 keep the body, and the progress callback with it; for the other statuses
  // Content-Type and Content-Length are dropped as well.
  bool keep_body = status == 307 || status == 308;
  if (keep_body || current.method == "GET" || current.method == "HEAD") {
    next.method = current.method;
  } else {
    next.method = "GET";
  }
  if (keep_body) {
    next.body = current.body;
    next.on_sent = current.on_sent;
  }
  // The target is compared with the chain's first origin, but next is built from current's
  // headers, so a credential dropped when the chain left the first origin does not come back on a
  // later hop back to it.
  bool same_origin = target_origin == first_origin;
  for (const auto& header : current.headers) {
    if (!same_origin && IsCredentialHeader(header.first)) continue;
    if (!keep_body && IsBodyHeader(header.first)) continue;
    next.headers.push_back(header);
  }
  return next;
}

}  // namespace velmora::http
