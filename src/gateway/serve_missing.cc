// A path the DAG does not hold: on a site, its _redirects rules, the spa
// fallback and its 404.html, in that order; a plain 404 anywhere else.
#include <utility>

#include "gateway/exchange.h"
#include "gateway/redirects.h"
#include "gateway/url_path.h"
#include "ipfs/file_reader.h"
#include "ipfs/unixfs_dir.h"

namespace velmora::gateway {
namespace {

// The file or directory at the site's `path`, served with `status` in place
// of what was asked for; nullopt when the site does not hold it.
std::optional<Response> ServeInstead(const Exchange& exchange, std::vector<std::string> path, int status) {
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

// The rules of the site's _redirects file; none when it has no such file.
base::Result<std::vector<RedirectRule>> SiteRules(const Exchange& exchange) {
  auto file = ipfs::ResolvePath(*exchange.blocks, exchange.root, {"_redirects"});
  if (!file.ok()) {
    if (file.error().message() == ipfs::kErrNoSuchName) return std::vector<RedirectRule>{};
    return file.error();
  }
  if (!file->is_file()) return std::vector<RedirectRule>{};
  auto text = ipfs::ReadFileHead(*exchange.blocks, *file, kMaxRedirectsSize + 1);
  if (!text.ok()) return text.error();
  return ParseRedirects(*text);
}

}  // namespace

Response ServeMissing(const Exchange& exchange) {
  if (!exchange.site) return NotFound();
  auto rules = SiteRules(exchange);
  if (!rules.ok()) return ErrorResponse(rules.error());
  if (auto match = MatchRedirect(*rules, exchange.segments)) {
    if (IsRedirectStatus(match->status)) {
      Response response;
      response.status = match->status;
      response.headers.emplace_back("Location", match->to);
      response.content_length = 0;
      return response;
    }
    std::string_view target;
    std::string_view query;
    SplitTarget(match->to, &target, &query);
    auto path = DecodePath(target);
    if (!path.ok()) return NotFound();
    if (auto response = ServeInstead(exchange, std::move(path->segments), match->status)) {
      return std::move(*response);
    }
    return NotFound();
  }
  if (exchange.spa) {
    if (auto response = ServeInstead(exchange, {"index.html"}, 200)) return std::move(*response);
  }
  if (auto response = ServeInstead(exchange, {"404.html"}, 404)) return std::move(*response);
  return NotFound();
}

}  // namespace velmora::gateway
