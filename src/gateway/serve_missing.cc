// A path the DAG does not hold (or one of a site's rule files): the root's
// _redirects rules where they apply, then on a site the spa fallback and
// its 404.html; a plain page anywhere else.
#include <utility>

#include "gateway/exchange.h"
#include "gateway/redirects.h"
#include "gateway/url_path.h"
#include "ipfs/unixfs_dir.h"

namespace velmora::gateway {
namespace {

// The file or directory at the root's `path`, served with `status` in
// place of what was asked for; nullopt when the root does not hold it (the
// rule files count as not held).
std::optional<Response> ServeInstead(const Exchange& exchange, std::vector<std::string> path, int status) {
  if (exchange.face == Exchange::kSite && IsSiteFile(path)) return std::nullopt;
  auto node = ipfs::ResolvePath(*exchange.blocks, exchange.root, path);
  if (!node.ok()) {
    if (ipfs::IsNoSuchPath(node.error())) return std::nullopt;
    return ErrorResponse(node.error());
  }
  Exchange instead = exchange;
  instead.segments = std::move(path);
  instead.trailing_slash = true;  // a directory serves its index here; no redirect to a slash
  return ServeNode(instead, *node, status);
}

// The page for `status` when nothing else can be shown: the site's
// 404.html with that status, else a plain text.
Response ErrorPage(const Exchange& exchange, int status) {
  if (exchange.face == Exchange::kSite) {
    if (auto page = ServeInstead(exchange, {"404.html"}, status)) return std::move(*page);
  }
  switch (status) {
    case 410: return TextResponse(410, "410 gone");
    case 451: return TextResponse(451, "451 unavailable for legal reasons");
    default: return NotFound();
  }
}

// The answer of the rule `match`: a redirect, or the target's content with
// the rule's status. A rewrite (200) to a path the root lacks is a 404.
Response FollowRule(const Exchange& exchange, const RedirectMatch& match) {
  if (IsRedirectStatus(match.status)) return Redirect(match.status, RedirectLocation(match.to, exchange.query));
  std::string_view target;
  std::string_view query;
  SplitTarget(match.to, &target, &query);
  auto path = DecodePath(target);
  if (path.ok()) {
    if (auto response = ServeInstead(exchange, std::move(path->segments), match.status)) return std::move(*response);
  }
  return ErrorPage(exchange, match.status == 200 ? 404 : match.status);
}

}  // namespace

Response ServeMissing(const Exchange& exchange) {
  if (!exchange.follows_redirects()) return NotFound();
  std::shared_ptr<const SiteFiles> files = exchange.files;
  if (!files) {
    auto read = exchange.site_files->Get(*exchange.blocks, exchange.root);
    if (!read.ok()) return ErrorResponse(read.error());
    files = std::move(read).value();
  }
  if (!files->redirects.ok()) return ErrorResponse(files->redirects.error());
  if (auto match = MatchRedirect(*files->redirects, exchange.segments)) return FollowRule(exchange, *match);
  if (exchange.face != Exchange::kSite) return NotFound();
  if (exchange.spa) {
    if (auto response = ServeInstead(exchange, {"index.html"}, 200)) return std::move(*response);
  }
  return ErrorPage(exchange, 404);
}

}  // namespace velmora::gateway
