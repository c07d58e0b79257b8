// Which of the gateway's faces a request is for, told by its Host header:
//   SITE.<site-domain>         a site, at its current root
//   CID.ipfs.<site-domain>     the subdomain gateway, one origin per root
//   any other host, /ipfs/...  the path gateway
// Any other request on another host is not the gateway's (the API's).
#ifndef VELMORA_GATEWAY_HOST_ROUTE_H_
#define VELMORA_GATEWAY_HOST_ROUTE_H_

#include <optional>
#include <string>
#include <string_view>

namespace velmora::gateway {

struct Route {
  enum Kind { kSite, kSubdomain, kPath };
  Kind kind = kPath;
  std::string label;  // the site's name or the CID's text; "" for kPath
};

// `host` as sent (port and letter case as they come); `path` the raw path of
// the request target.
std::optional<Route> RouteFor(std::string_view host, std::string_view path, std::string_view site_domain);

}  // namespace velmora::gateway

#endif  // VELMORA_GATEWAY_HOST_ROUTE_H_
