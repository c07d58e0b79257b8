// Which of the gateway's faces a request is for, told by its Host header:
//   SITE.<site-domain>         a site, at its current root
//   CID.ipfs.<site-domain>     the subdomain gateway, one origin per root
//   any other name under <site-domain>: no such site (404, no store asked)
//   a site's own domain        that site, at its current root
//   any other host, /ipfs/...  the path gateway
// Any other request is not the gateway's (the API's, which may sit behind
// a proxy under a name of its own).
#ifndef VELMORA_GATEWAY_HOST_ROUTE_H_
#define VELMORA_GATEWAY_HOST_ROUTE_H_

#include <optional>
#include <string>
#include <string_view>

#include "gateway/catalog.h"

namespace velmora::gateway {

struct Route {
  enum Kind { kSite, kDomain, kSubdomain, kPath, kNoSite };
  Kind kind = kPath;
  // The site's name, the domain, or the CID's label; "" for kPath and kNoSite.
  std::string label;
  std::string port;  // the Host header's port when it is one (digits), else ""
};

// The host name of a Host header: without the port and a final dot, in
// lower case; "" for an IPv6 literal, which is always a bare address.
std::string HostName(std::string_view host);

// Whether `name` (from HostName) is a DNS name a site may be served on: two
// or more labels of letters, digits and inner hyphens, at most 253
// characters, the last label not all digits (so no IPv4 address).
bool IsDomainName(std::string_view name);

// Whether `label` can name a site: 1 to 63 lower-case letters, digits and
// hyphens, no hyphen at either end, not "ipfs".
bool IsSiteLabel(std::string_view label);

// `host` as sent (port and letter case as they come); `path` the raw path
// of the request target; `catalog` answers whether a host is a site's own
// domain.
std::optional<Route> RouteFor(std::string_view host, std::string_view path, std::string_view site_domain,
                              const Catalog& catalog);

}  // namespace velmora::gateway

#endif  // VELMORA_GATEWAY_HOST_ROUTE_H_
