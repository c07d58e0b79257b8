#include "gateway/gateway.h"

#include <utility>
#include <variant>

#include "gateway/exchange.h"
#include "gateway/url_path.h"
#include "ipfs/unixfs_dir.h"

namespace velmora::gateway {
namespace {

// The root a path or subdomain gateway request names, or the answer that
// refuses it.
std::variant<ipfs::Cid, Response> RootByCid(const Catalog& catalog, const std::string& text, bool subdomain) {
  auto cid = ipfs::Cid::FromString(text);
  if (!cid.ok()) return TextResponse(400, "invalid cid");
  if (cid->version() == 0) {
    if (subdomain) return TextResponse(400, "a subdomain needs a CIDv1 in base32");
    // The same DAG under its version-1 name, which the store knows.
    cid = ipfs::Cid::FromBytes(std::string("\x01\x70", 2) + cid->bytes());
    if (!cid.ok()) return TextResponse(400, "invalid cid");
  }
  if (!catalog.IsPinned(*cid)) return NotFound();
  return std::move(cid).value();
}

// Fills the root, path and rules of `exchange` for `route`, or gives the
// answer that ends the request here.
std::optional<Response> Locate(const Catalog& catalog, const Route& route, UrlPath path, Exchange* exchange) {
  exchange->trailing_slash = path.trailing_slash;
  if (route.kind == Route::kSite) {
    auto site = catalog.FindSite(route.label);
    if (!site) return NotFound();
    exchange->root = site->root;
    exchange->site = true;
    exchange->spa = site->spa;
    exchange->segments = std::move(path.segments);
    return std::nullopt;
  }
  std::string label = route.label;
  if (route.kind == Route::kPath) {
    if (path.segments.size() < 2 || path.segments[0] != "ipfs") return NotFound();
    label = path.segments[1];
    exchange->base = "/ipfs/" + EscapeSegment(label);
    path.segments.erase(path.segments.begin(), path.segments.begin() + 2);
  }
  auto root = RootByCid(catalog, label, route.kind == Route::kSubdomain);
  if (auto* refusal = std::get_if<Response>(&root)) return std::move(*refusal);
  exchange->root = std::get<ipfs::Cid>(root);
  exchange->immutable = true;
  exchange->segments = std::move(path.segments);
  return std::nullopt;
}

Response Answer(const ipfs::BlockSource* blocks, const Catalog& catalog, const Route& route,
                const Request& request) {
  if (request.method != "GET" && request.method != "HEAD") {
    Response response = TextResponse(405, "405 method not allowed");
    response.headers.emplace_back("Allow", "GET, HEAD");
    return response;
  }
  std::string_view raw_path;
  std::string_view query;
  SplitTarget(request.target, &raw_path, &query);
  auto path = DecodePath(raw_path);
  if (!path.ok()) return TextResponse(400, "bad escape in path");
  Exchange exchange;
  exchange.blocks = blocks;
  exchange.request = &request;
  exchange.query = std::string(query);
  if (auto refusal = Locate(catalog, route, std::move(path).value(), &exchange)) return std::move(*refusal);
  if (!exchange.site) {
    if (auto trustless = ServeTrustless(exchange)) return std::move(*trustless);
  }
  auto node = ipfs::ResolvePath(*blocks, exchange.root, exchange.segments);
  if (node.ok()) return ServeNode(exchange, *node, 200);
  if (ipfs::IsNoSuchPath(node.error())) return ServeMissing(exchange);
  return ErrorResponse(node.error());
}

}  // namespace

Response TextResponse(int status, const std::string& text) {
  Response response;
  response.status = status;
  response.headers.emplace_back("Content-Type", "text/plain; charset=utf-8");
  const std::string body = text + "\n";
  response.content_length = body.size();
  response.body = std::make_unique<StringBody>(body);
  return response;
}

Response NotFound() { return TextResponse(404, "404 page not found"); }

Response ErrorResponse(const base::Error& error) { return TextResponse(500, error.message()); }

Gateway::Gateway(const ipfs::BlockSource* blocks, const Catalog* catalog, std::string site_domain)
    : blocks_(blocks), catalog_(catalog), site_domain_(std::move(site_domain)) {}

std::optional<Route> Gateway::Match(const Request& request) const {
  std::string_view path;
  std::string_view query;
  SplitTarget(request.target, &path, &query);
  return RouteFor(request.host, path, site_domain_);
}

Response Gateway::Serve(const Route& route, const Request& request) const {
  Response response = Answer(blocks_, *catalog_, route, request);
  response.headers.emplace_back("X-Content-Type-Options", "nosniff");
  // By CID, one URL gives a file, a raw block or a CAR by its Accept header.
  if (route.kind != Route::kSite) response.headers.emplace_back("Vary", "Accept");
  if (request.method == "HEAD") response.body.reset();
  return response;
}

}  // namespace velmora::gateway
