/*
 * Builds the Cloudflare client's query strings and path segments by percent-escaping through the
 * codec. Query pairs are first put in name order.
 */
#include "dnslink/providers/cloudflare/url_query.h"

#include <algorithm>

#include "codec/percent.h"

namespace velmora::dnslink::cloudflare {

std::string EncodeQuery(QueryParams params) {
  // A stable sort keeps repeated names in their given order, so b=2 stays before b=1.
  std::stable_sort(params.begin(), params.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::string out;
  for (const auto& [name, value] : params) {
    if (!out.empty()) out.push_back('&');
    out += codec::PercentEscape(name, true);
    out.push_back('=');
    out += codec::PercentEscape(value, true);
  }
  return out;
}

std::string EscapePathSegment(std::string_view segment) { return codec::PercentEscape(segment); }

}  // namespace velmora::dnslink::cloudflare
