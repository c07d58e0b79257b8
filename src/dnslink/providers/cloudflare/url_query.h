// The URL pieces the Cloudflare client builds: form-encoded queries and
// escaped path segments.
#ifndef VELMORA_DNSLINK_PROVIDERS_CLOUDFLARE_URL_QUERY_H_
#define VELMORA_DNSLINK_PROVIDERS_CLOUDFLARE_URL_QUERY_H_

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora::dnslink::cloudflare {

using QueryParams = std::vector<std::pair<std::string, std::string>>;

// "name=value" pairs joined with "&", sorted by name (pairs with the same
// name keep their order), both parts in the form encoding: letters, digits
// and "-_.~" as they are, the blank as "+", every other byte as %XX.
std::string EncodeQuery(QueryParams params);

// One path segment: letters, digits and "-_.~" as they are, every other
// byte as %XX, so that an identifier can never step into another path.
std::string EscapePathSegment(std::string_view segment);

}  // namespace velmora::dnslink::cloudflare

#endif  // VELMORA_DNSLINK_PROVIDERS_CLOUDFLARE_URL_QUERY_H_
