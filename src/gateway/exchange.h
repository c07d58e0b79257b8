// One request being answered, as the gateway's parts share it: the root it
// is served from, the decoded path below the root and what the route allows.
#ifndef VELMORA_GATEWAY_EXCHANGE_H_
#define VELMORA_GATEWAY_EXCHANGE_H_

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "gateway/catalog.h"
#include "gateway/message.h"
#include "ipfs/block_source.h"
#include "ipfs/unixfs_node.h"

namespace velmora::gateway {

// On roots named by CID: their content never changes.
inline constexpr const char* kImmutableCacheControl = "public, max-age=29030400, immutable";

struct Exchange {
  const ipfs::BlockSource* blocks = nullptr;
  const Request* request = nullptr;
  ipfs::Cid root;
  std::vector<std::string> segments;  // below the root, decoded
  bool trailing_slash = false;
  std::string base;   // the URL path of the root: "" on a host of its own, "/ipfs/CID" on the path gateway
  std::string query;  // as sent, without "?"
  bool immutable = false;  // a root named by CID
  bool site = false;       // a site's origin: _redirects, spa and 404.html apply
  bool spa = false;
};

// A plain-text answer: `status` and the text with a line break.
Response TextResponse(int status, const std::string& text);
// The plain 404.
Response NotFound();
// A 500 naming `error`.
Response ErrorResponse(const base::Error& error);

// The answer for the resolved `node`: a file, a directory (its trailing
// slash, its index.html, its listing). `status` is 200 but for the content
// a site serves in place of a missing path; only 200 answers honour Range
// and If-None-Match, and only 200 directories are redirected to their slash.
Response ServeNode(const Exchange& exchange, const ipfs::UnixfsNode& node, int status);

// The answer for a path the DAG does not hold: on a site, its _redirects,
// then the spa fallback, then its 404.html; a plain 404 otherwise.
Response ServeMissing(const Exchange& exchange);

// The trustless answers, raw block or CAR, when the request asks for one
// (?format= or Accept); nullopt when it asks for neither.
std::optional<Response> ServeTrustless(const Exchange& exchange);

}  // namespace velmora::gateway

#endif  // VELMORA_GATEWAY_EXCHANGE_H_
