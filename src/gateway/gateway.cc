/*
 * Answers gateway requests. Serve gives an Exchange the block store, the gzip cache, the site-file
 * cache and one clock reading, then has Answer fill it and build the response, and Finish adds the
 * headers of the face. Answer picks the face from the route and handles OPTIONS and refused
 * methods, then decodes the path and calls Locate, which either refuses or leaves the root and
 * segments in the exchange. For a site it loads the rule files; by CID it negotiates a format. It
 * then resolves the path into ServeNode, ServeMissing or ServeTrustless. Small helpers build
 * plain-text, error and redirect answers.
 */
#include "gateway/gateway.h"

#include <ctime>
#include <utility>

#include "base/text.h"
#include "gateway/exchange.h"
#include "gateway/locate.h"
#include "gateway/respond.h"
#include "gateway/url_path.h"
#include "ipfs/unixfs_dir.h"

namespace velmora::gateway {
namespace {

// Small files kept in gzip: up to this many bytes of them.
constexpr std::size_t kGzippedBudget = 8u << 20;

// Cross-origin reads of content by CID, as public gateways allow them.
constexpr std::pair<const char*, const char*> kCorsHeaders[] = {
    {"Access-Control-Allow-Origin", "*"},
    {"Access-Control-Allow-Methods", "GET, HEAD, OPTIONS"},
    {"Access-Control-Allow-Headers", "Content-Type, Range, User-Agent, X-Requested-With, If-None-Match, "
                                     "If-Modified-Since, If-Range"},
    {"Access-Control-Expose-Headers", "Content-Length, Content-Range, ETag, X-Ipfs-Path, X-Ipfs-Roots"},
};
// Sites list no OPTIONS because Answer only sends a preflight on the CID faces; a site's OPTIONS
// gets a 405 with this Allow.
constexpr const char* kCidMethods = "GET, HEAD, OPTIONS";
constexpr const char* kSiteMethods = "GET, HEAD";

// Replaces the value of the first header whose name matches, ignoring ASCII case, or appends a new
// one. Finish uses it so that a site's _headers override the defaults set earlier.
void SetHeader(Response* response, const std::string& name, const std::string& value) {
  for (auto& [have, text] : response->headers) {
    if (base::EqualFoldAscii(have, name)) {
      text = value;
      return;
    }
  }
  response->headers.emplace_back(name, value);
}

// Extends an existing Vary instead of adding a second one. A file answer's "Accept-Encoding"
// becomes "Accept-Encoding, Accept", as the CID tests expect.
void AddVary(Response* response, const std::string& token) {
  for (auto& [name, value] : response->headers) {
    if (base::EqualFoldAscii(name, "Vary")) {
      value += ", " + token;
      return;
    }
  }
  response->headers.emplace_back("Vary", token);
}

// The answer to a CORS preflight (or any OPTIONS) by CID.
Response Preflight() {
  // Only Allow and Max-Age are set here; Finish adds the CORS headers because a preflight only
  // comes on a CID face.
  Response response;
  response.status = 204;
  response.headers.emplace_back("Allow", kCidMethods);
  response.headers.emplace_back("Access-Control-Max-Age", "86400");
  return response;
}

// The decoded URL path of a site's request, as _headers patterns match it.
std::string SitePath(const Exchange& exchange) {
  std::string out;
  for (const std::string& segment : exchange.segments) out += "/" + segment;
  // Segments ["docs","guide.html"] give "/docs/guide.html". With no segments the result is "/", so
  // the root with or without its slash matches "/".
  if (out.empty() || exchange.trailing_slash) out += "/";
  return out;
}

// The headers of the face `exchange` came in on.
void Finish(const Exchange& exchange, Response* response) {
  response->headers.emplace_back("X-Content-Type-Options", "nosniff");
  if (exchange.face == Exchange::kSite) {
    bool cached = false;
    // A Cache-Control set by the answer itself is kept, and the revalidating default goes only
    // where none is set. _headers may still replace either one below.
    for (const auto& [name, value] : response->headers) cached = cached || base::EqualFoldAscii(name, "Cache-Control");
    if (!cached) response->headers.emplace_back("Cache-Control", kRevalidateCacheControl);
    // files stays null when Answer returned before reading the rule files, as on a 405 or a bad
    // escape.
    if (exchange.files) {
      for (const auto& [name, value] : SiteHeadersFor(exchange.files->headers, SitePath(exchange))) {
        SetHeader(response, name, value);
      }
    }
    return;
  }
  // By CID, one URL gives a file, a raw block or a CAR by its Accept header.
  AddVary(response, "Accept");
  for (const auto& [name, value] : kCorsHeaders) response->headers.emplace_back(name, value);
  if (exchange.content_path.empty()) return;
  response->headers.emplace_back("X-Ipfs-Path", exchange.content_path + PathBelowRoot(exchange));
  const std::vector<ipfs::Cid>& roots = exchange.trace.roots;
  // Roots are listed only when the trace holds one CID per segment plus the root. For
  // /ipfs/S/style.css there is one segment, so both S and the file's CID must be there, giving
  // "S,F".
  if (roots.size() == exchange.segments.size() + 1) {
    std::string list;
    for (const ipfs::Cid& cid : roots) list += (list.empty() ? "" : ",") + cid.String();
    response->headers.emplace_back("X-Ipfs-Roots", list);
  }
}

}  // namespace

std::string PathBelowRoot(const Exchange& exchange) {
  // The root asked without its slash gives "", so X-Ipfs-Path stays "/ipfs/CID". With its slash,
  // the path ends in "/".
  if (exchange.segments.empty() && !exchange.trailing_slash) return "";
  return JoinPath(exchange.segments, exchange.trailing_slash);
}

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

Response ErrorResponse(const base::Error& error) {
  // Only the store's Unavailable errors become a 503 with a one-second Retry-After. Every other
  // error becomes a 500 whose body is the error's message.
  if (!ipfs::Unavailable(error)) return TextResponse(500, error.message());
  // Passing: a client may ask again after the wait given.
  Response response = TextResponse(503, "503 database unavailable");
  response.headers.emplace_back("Retry-After", "1");
  return response;
}

Response Redirect(int status, const std::string& location) {
  Response response;
  response.status = status;
  response.headers.emplace_back("Location", location);
  response.content_length = 0;
  return response;
}

// blocks_ is declared before gzipped_files_, and gzipped_files_ before gzipped_, so each is built
// before the member that takes its address. The site domain is lowered once here.
Gateway::Gateway(const ipfs::BlockSource* blocks, const Catalog* catalog, std::string site_domain)
    : blocks_(blocks),
      catalog_(catalog),
      site_domain_(base::LowerAscii(site_domain)),
      gzipped_files_(&blocks_, kMaxGzippedFile),
      gzipped_(gzipped_files_, kGzippedBudget, kMaxGzippedFile) {}

std::optional<Route> Gateway::Match(const Request& request) const {
  std::string_view path;
  std::string_view query;
  SplitTarget(request.target, &path, &query);
  return RouteFor(request.host, path, site_domain_, *catalog_);
}

Response Gateway::Serve(const Route& route, const Request& request) const {
  Exchange exchange;
  exchange.blocks = &blocks_;
  exchange.gzipped = &gzipped_;
  exchange.site_files = &site_files_;
  exchange.request = &request;
  exchange.now = std::time(nullptr);
  Response response = Answer(route, request, &exchange);
  Finish(exchange, &response);
  // The body is dropped only after Finish, so a HEAD carries the same headers as the GET,
  // Content-Length included.
  if (request.method == "HEAD") response.body.reset();
  return response;
}

Response Gateway::Answer(const Route& route, const Request& request, Exchange* exchange) const {
  const bool by_cid = route.kind == Route::kPath || route.kind == Route::kSubdomain;
  exchange->face = by_cid ? (route.kind == Route::kPath ? Exchange::kPath : Exchange::kSubdomain) : Exchange::kSite;
  // This check runs before the method test, so OPTIONS by CID gets a 204, while on a site it falls
  // through to the 405.
  if (by_cid && request.method == "OPTIONS") return Preflight();
  if (request.method != "GET" && request.method != "HEAD") {
    Response response = TextResponse(405, "405 method not allowed");
    response.headers.emplace_back("Allow", by_cid ? kCidMethods : kSiteMethods);
    return response;
  }
  std::string_view raw_path;
  std::string_view query;
  SplitTarget(request.target, &raw_path, &query);
  exchange->query = std::string(query);
  auto path = DecodePath(raw_path);
  if (!path.ok()) return TextResponse(400, "bad escape in path");
  if (auto refusal = Locate(*catalog_, site_domain_, route, std::move(path).value(), exchange)) {
    return std::move(*refusal);
  }
  if (exchange->face == Exchange::kSite) {
    auto files = site_files_.Get(blocks_, exchange->root);
    if (!files.ok()) return ErrorResponse(files.error());
    exchange->files = std::move(files).value();
    // A site never serves its own rule files: asking for them is handled as a missing path, while
    // the path gateway serves them as plain files.
    if (IsSiteFile(exchange->segments)) return ServeMissing(*exchange);
  } else {
    exchange->negotiated = Negotiate(request, exchange->query);
    if (exchange->negotiated.refusal != 0) {
      return TextResponse(exchange->negotiated.refusal, exchange->negotiated.reason);
    }
    if (exchange->negotiated.format != Negotiated::kDeserialized) return ServeTrustless(*exchange);
  }
  // Only the CID faces record what resolving read; Finish turns that record into X-Ipfs-Roots.
  ipfs::PathTrace* trace = exchange->face == Exchange::kSite ? nullptr : &exchange->trace;
  auto node = ipfs::ResolvePath(blocks_, exchange->root, exchange->segments, trace);
  if (node.ok()) return ServeNode(*exchange, *node, 200);
  // Only a path the DAG lacks goes to ServeMissing; a store failure while resolving goes to
  // ErrorResponse.
  if (ipfs::IsNoSuchPath(node.error())) return ServeMissing(*exchange);
  return ErrorResponse(node.error());
}

}  // namespace velmora::gateway
