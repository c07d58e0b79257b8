// One request being answered, as the gateway's parts share it: the face it
// came in on, the root it is served from, the decoded path below the root,
// and what was read on the way.
#ifndef VELMORA_GATEWAY_EXCHANGE_H_
#define VELMORA_GATEWAY_EXCHANGE_H_

#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "gateway/message.h"
#include "gateway/negotiation.h"
#include "gateway/site_files.h"
#include "ipfs/block_source.h"
#include "ipfs/unixfs_dir.h"
#include "ipfs/unixfs_node.h"

namespace velmora::gateway {

// On answers by CID: their content never changes.
inline constexpr const char* kImmutableCacheControl = "public, max-age=29030400, immutable";
// On a site's answers: each use asks whether the site's root has moved, so
// a browser never mixes two deploys.
inline constexpr const char* kRevalidateCacheControl = "public, max-age=0, must-revalidate";

struct Exchange {
  enum Face {
    kSite,       // a site's host (its name under the site domain, or its own domain)
    kSubdomain,  // CID.ipfs.<site domain>
    kPath,       // /ipfs/CID on any other host
  };

  const ipfs::BlockSource* blocks = nullptr;
  // Small files gzip-compressed, by the file's CID; "" when gzip does not
  // make the file smaller.
  const ipfs::BlockSource* gzipped = nullptr;
  // The rule files of recently served roots.
  const SiteFilesCache* site_files = nullptr;
  const Request* request = nullptr;
  std::time_t now = 0;
  Face face = kPath;

  ipfs::Cid root;
  std::vector<std::string> segments;  // below the root, decoded
  bool trailing_slash = false;
  std::string base;          // the URL path of the root: "" on a host of its own, "/ipfs/CID" on the path gateway
  std::string content_path;  // "/ipfs/CID" as the request named it (for X-Ipfs-Path); "" on sites
  std::string query;         // as sent, without "?"

  // Sites only.
  bool spa = false;
  std::optional<std::time_t> changed;       // when the site's root last changed
  std::shared_ptr<const SiteFiles> files;   // its _redirects and _headers, read before answering

  ipfs::PathTrace trace;  // what resolving the path read (path and subdomain)
  Negotiated negotiated;  // path and subdomain

  bool immutable() const { return face != kSite; }
  // _redirects apply on a site and on the subdomain gateway (one origin
  // per root); the path gateway shares one origin among all roots.
  bool follows_redirects() const { return face != kPath; }
};

// The request's path below its root, escaped: "" for the root itself
// without a slash, else "/" and the segments.
std::string PathBelowRoot(const Exchange& exchange);

// A plain-text answer: `status` and the text with a line break.
Response TextResponse(int status, const std::string& text);
// The plain 404.
Response NotFound();
// A 500 naming `error`; a 503 with Retry-After when the store cannot be
// reached for now (ipfs::Unavailable).
Response ErrorResponse(const base::Error& error);
// `status` with a Location and no body.
Response Redirect(int status, const std::string& location);

// The answer for the resolved `node`: a file, a directory (its trailing
// slash, its index.html, its listing). `status` is 200 but for the content
// a site serves in place of a missing path; only 200 answers honour
// conditions and Range, and only 200 directories are redirected to their
// slash.
Response ServeNode(const Exchange& exchange, const ipfs::UnixfsNode& node, int status);

// The answer for a path the DAG does not hold: where redirects apply, the
// root's _redirects; on a site then the spa fallback and its 404.html; a
// plain 404 otherwise.
Response ServeMissing(const Exchange& exchange);

// The trustless answers, a raw block or a CAR, as exchange.negotiated asks.
Response ServeTrustless(Exchange& exchange);

}  // namespace velmora::gateway

#endif  // VELMORA_GATEWAY_EXCHANGE_H_
