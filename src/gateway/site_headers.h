// The _headers file of a site, as static hosts read it: a path pattern on a
// line of its own, then the header lines that apply to it, indented:
//
//   /assets/*
//     Cache-Control: public, max-age=31536000, immutable
//   /*
//     X-Frame-Options: DENY
//
// In a pattern, "*" stands for any run of characters ("/" included) and a
// whole segment ":name" for any one segment; escapes are decoded once. Only
// the headers a site may set are taken (kSiteHeaderNames); other header
// lines, lines with control characters, patterns that do not begin with "/"
// or are longer than kMaxPattern, and the headers under them are ignored, as
// is everything past kMaxHeaderRules rules or a file larger than
// kMaxHeadersSize. The file never makes an answer fail.
#ifndef VELMORA_GATEWAY_SITE_HEADERS_H_
#define VELMORA_GATEWAY_SITE_HEADERS_H_

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "gateway/message.h"

namespace velmora::gateway {

inline constexpr std::size_t kMaxHeadersSize = 65536;
inline constexpr std::size_t kMaxHeaderRules = 100;
inline constexpr std::size_t kMaxPattern = 256;

// As they are sent, whatever case the file writes them in.
inline constexpr std::array<std::string_view, 8> kSiteHeaderNames = {
    "Cache-Control",   "Content-Security-Policy",   "Permissions-Policy",          "Referrer-Policy",
    "X-Frame-Options", "Strict-Transport-Security", "Access-Control-Allow-Origin", "Link"};

struct HeaderRule {
  std::string pattern;  // decoded
  Headers headers;
};

std::vector<HeaderRule> ParseSiteHeaders(std::string_view text);

// The headers for the decoded URL path `path` (beginning with "/"): those
// of every matching rule in file order, the values of a name that several
// rules set joined by ", ".
Headers SiteHeadersFor(const std::vector<HeaderRule>& rules, std::string_view path);

// Whether the decoded `pattern` matches the decoded `path`.
bool PatternMatches(std::string_view pattern, std::string_view path);

}  // namespace velmora::gateway

#endif  // VELMORA_GATEWAY_SITE_HEADERS_H_
