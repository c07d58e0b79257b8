/*
 * Turns a route and a decoded request path into the root an Exchange is served from, or into a
 * response that ends the request. Site and domain routes take a site's root from the catalog.
 * Subdomain routes parse the CID label and redirect any label not in canonical form. Path routes
 * strip the leading "ipfs" and CID segments. Each CID route ends in AtCid, which needs the CID to
 * be committed unless it is a raw identity block.
 */
#include "gateway/locate.h"

#include <chrono>
#include <utility>

#include "gateway/cid_label.h"
#include "gateway/identity_blocks.h"

namespace velmora::gateway {
namespace {

// A failed lookup becomes its error response and a missing site a 404. Otherwise the site's root,
// spa flag and any change time are copied in, and nullopt lets the request go on.
std::optional<Response> AtSite(const base::Result<std::optional<SiteRoot>>& found, Exchange* exchange) {
  if (!found.ok()) return ErrorResponse(found.error());
  const std::optional<SiteRoot>& site = *found;
  if (!site) return NotFound();
  exchange->root = site->root;
  exchange->spa = site->spa;
  if (site->changed) exchange->changed = std::chrono::system_clock::to_time_t(*site->changed);
  return std::nullopt;
}

// Serves the committed block `cid` by CID, or refuses.
std::optional<Response> AtCid(const Catalog& catalog, const ipfs::Cid& cid, Exchange* exchange) {
  // Raw identity CIDs skip the catalog, as IdentityBlocks answers them from the CID's own digest.
  if (!IsIdentityRaw(cid)) {
    base::Result<bool> committed = catalog.IsCommitted(cid);
    if (!committed.ok()) return ErrorResponse(committed.error());
    if (!*committed) return NotFound();
  }
  exchange->root = cid;
  return std::nullopt;
}

}  // namespace

std::optional<Response> Locate(const Catalog& catalog, const std::string& site_domain, const Route& route,
                               UrlPath path, Exchange* exchange) {
  // The segments are moved out of `path`, so every later step reads and trims exchange->segments.
  exchange->trailing_slash = path.trailing_slash;
  exchange->segments = std::move(path.segments);
  switch (route.kind) {
    case Route::kNoSite:
      return NotFound();
    case Route::kSite:
      return AtSite(catalog.FindSite(route.label), exchange);
    case Route::kDomain:
      return AtSite(catalog.FindDomain(route.label), exchange);
    case Route::kSubdomain: {
      auto label = ParseCidLabel(route.label);
      if (!label.ok()) return TextResponse(400, label.error().message());
      const std::string canonical = label->cid.String();
      if (!label->canonical) {
        // A canonical form longer than kMaxLabel could not serve as one host label, so the request
        // gets 400 instead of a redirect.
        if (canonical.size() > kMaxLabel) return TextResponse(400, kNeedsBase32);
        // The location is scheme-relative, so the redirect keeps http or https. It carries the
        // port, the re-escaped path and the query, as in //CID.ipfs.localhost:8080/a/?x=1.
        std::string location = "//" + canonical + ".ipfs." + site_domain;
        if (!route.port.empty()) location += ":" + route.port;
        location += JoinPath(exchange->segments, exchange->trailing_slash);
        if (!exchange->query.empty()) location += "?" + exchange->query;
        return Redirect(301, location);
      }
      exchange->content_path = "/ipfs/" + canonical;
      return AtCid(catalog, label->cid, exchange);
    }
    case Route::kPath:
      break;
  }
  std::vector<std::string>& segments = exchange->segments;
  // Example: /ipfs/bafy/x gives segments ["ipfs","bafy","x"], so text is "bafy", ["x"] remains and
  // base is "/ipfs/bafy".
  if (segments.size() < 2 || segments[0] != "ipfs") return NotFound();
  const std::string text = segments[1];
  segments.erase(segments.begin(), segments.begin() + 2);
  exchange->base = exchange->content_path = "/ipfs/" + EscapeSegment(text);
  // A worker script at /ipfs/CID would take every root on this origin as
  // its scope.
  if (segments.empty() && !exchange->trailing_slash && exchange->request->Header("Service-Worker") == "script") {
    return TextResponse(400, "a service worker's scope must lie within one root: /ipfs/CID/...");
  }
  // A CID parsed as text is passed through AsVersion1 before the catalog check.
  if (auto cid = ipfs::Cid::FromString(text); cid.ok()) return AtCid(catalog, AsVersion1(*cid), exchange);
  // The other bases a subdomain takes (base36, base16, ...) do here too.
  auto label = ParseCidLabel(text);
  if (!label.ok()) return TextResponse(400, "invalid cid");
  return AtCid(catalog, label->cid, exchange);
}

}  // namespace velmora::gateway
