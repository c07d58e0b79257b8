// The _redirects file of a site: "from to [status]" rules, tried in order
// on a path the site's DAG does not hold.
//
// A line is blank, a comment ("#" first), or two or three fields separated
// by blanks. `from` is a path: its segments are literals, ":name"
// placeholders (one whole segment each), and it may end with "*", which
// takes the rest of the path (the splat). `to` is a path or an http(s) URL,
// in which ":name" and ":splat" are replaced. The status is one of 200
// (rewrite), 301, 302, 303, 307, 308 (redirects), 404, 410 and 451 (the
// target's content with that status); 301 when absent. Rewrites and the
// content statuses need a path. A placeholder appears at most once in
// `from`; a line with a control character is malformed.
#ifndef VELMORA_GATEWAY_REDIRECTS_H_
#define VELMORA_GATEWAY_REDIRECTS_H_

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace velmora::gateway {

inline constexpr std::size_t kMaxRedirectsSize = 65536;

struct RedirectRule {
  std::vector<std::string> from;  // decoded segments; the last may end with "*"
  bool splat = false;             // the last segment of `from` ends with "*"
  std::string to;
  int status = 301;
};

// Parses the file. A larger file than kMaxRedirectsSize fails with
// "_redirects: file larger than 65536 bytes"; a malformed line with
// "_redirects: line N: <reason>", N counted from 1.
base::Result<std::vector<RedirectRule>> ParseRedirects(std::string_view text);

bool IsRedirectStatus(int status);

struct RedirectMatch {
  std::string to;  // with placeholders replaced by their escaped values
  int status = 0;
};

// The Location of a redirect to `to` for a request with the query `query`
// (without "?"): the request's parameters are kept, overriding those of
// `to` with the same name; bytes outside ASCII are escaped.
std::string RedirectLocation(std::string_view to, std::string_view query);

// The first rule matching the decoded path `segments` (a trailing slash
// plays no part), nullopt when none does.
std::optional<RedirectMatch> MatchRedirect(const std::vector<RedirectRule>& rules,
                                           const std::vector<std::string>& segments);

}  // namespace velmora::gateway

#endif  // VELMORA_GATEWAY_REDIRECTS_H_
