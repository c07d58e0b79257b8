// From a route and a request path to the root an exchange is served from:
// a site's current root, or a committed block named by CID.
#ifndef VELMORA_GATEWAY_LOCATE_H_
#define VELMORA_GATEWAY_LOCATE_H_

#include <optional>
#include <string>

#include "gateway/catalog.h"
#include "gateway/exchange.h"
#include "gateway/host_route.h"
#include "gateway/url_path.h"

namespace velmora::gateway {

// Fills the root and path of `exchange` (its face and query already set)
// for `route` and the decoded request path `path`, or gives the answer that
// ends the request here: no such site (404), a CID that is malformed (400)
// or belongs to no committed DAG (404), a subdomain label in another base
// (301 to the canonical one), a service worker asking for a whole root's
// scope on the path gateway (400).
std::optional<Response> Locate(const Catalog& catalog, const std::string& site_domain, const Route& route,
                               UrlPath path, Exchange* exchange);

}  // namespace velmora::gateway

#endif  // VELMORA_GATEWAY_LOCATE_H_
