/*
 * Picks the face of the gateway a request goes to from its Host header and path. RouteFor
 * normalizes the host with HostName and checks names under the site domain first: a single label
 * before .ipfs is a subdomain CID, a valid site label is a site, and anything else is kNoSite. It
 * then asks the catalog about other DNS names, and last sends /ipfs/ paths to the path gateway. A
 * Route keeps a port only when it is all digits after the first colon.
 */
#include "gateway/host_route.h"

#include "base/text.h"
#include "gateway/cid_label.h"

namespace velmora::gateway {
namespace {

constexpr std::size_t kMaxName = 253;

bool IsLabel(std::string_view label) {
  // Only lower-case letters pass, so names must be lower-cased first, as HostName does.
  if (label.empty() || label.size() > kMaxLabel || label.front() == '-' || label.back() == '-') return false;
  for (char c : label) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
  }
  return true;
}

// The part of `name` before ".<suffix>", when `name` ends so.
std::optional<std::string_view> Before(std::string_view name, std::string_view suffix) {
  // At least one character must come before the dot, so the bare domain or ".domain" gives
  // nullopt.
  if (name.size() <= suffix.size() + 1 || name.substr(name.size() - suffix.size()) != suffix ||
      name[name.size() - suffix.size() - 1] != '.') {
    return std::nullopt;
  }
  return name.substr(0, name.size() - suffix.size() - 1);
}

std::string Port(std::string_view host) {
  if (!host.empty() && host[0] == '[') return "";
  const std::size_t colon = host.find(':');
  if (colon == std::string_view::npos) return "";
  const std::string_view port = host.substr(colon + 1);
  if (port.empty() || port.size() > 5) return "";
  for (char c : port) {
    if (c < '0' || c > '9') return "";
  }
  return std::string(port);
}

}  // namespace

std::string HostName(std::string_view host) {
  if (!host.empty() && host[0] == '[') return "";
  host = host.substr(0, host.find(':'));
  if (!host.empty() && host.back() == '.') host.remove_suffix(1);
  return base::LowerAscii(host);
}

bool IsDomainName(std::string_view name) {
  if (name.size() > kMaxName) return false;
  std::size_t labels = 0;
  std::string_view last;
  // Each dot starts a new label, and an empty one from a doubled or final dot fails IsLabel; e.g.
  // "a.b" gives labels "a" and "b" and a count of 2.
  for (std::size_t start = 0; start <= name.size(); ++labels) {
    std::size_t dot = name.find('.', start);
    if (dot == std::string_view::npos) dot = name.size();
    last = name.substr(start, dot - start);
    if (!IsLabel(last)) return false;
    start = dot + 1;
  }
  return labels >= 2 && last.find_first_not_of("0123456789") != std::string_view::npos;
}

bool IsSiteLabel(std::string_view label) { return IsLabel(label) && label != "ipfs"; }

std::optional<Route> RouteFor(std::string_view host, std::string_view path, std::string_view site_domain,
                              const Catalog& catalog) {
  const std::string name = HostName(host);
  const std::string domain = base::LowerAscii(site_domain);
  if (auto below = Before(name, domain)) {
    // e.g. "a.b.ipfs.<domain>" has a dot before .ipfs, so it is no CID and, not being a site label
    // either, gets kNoSite.
    if (auto cid = Before(*below, "ipfs"); cid && cid->find('.') == std::string_view::npos) {
      return Route{Route::kSubdomain, std::string(*cid), Port(host)};
    }
    if (IsSiteLabel(*below)) return Route{Route::kSite, std::string(*below), Port(host)};
    return Route{Route::kNoSite, "", ""};
  }
  if (IsDomainName(name)) {
    // While the store cannot say whether the host is a site's, the gateway
    // takes it: its answer then says the store is away.
    base::Result<std::optional<SiteRoot>> site = catalog.FindDomain(name);
    if (!site.ok() || site->has_value()) return Route{Route::kDomain, name, Port(host)};
  }
  if (path.substr(0, 6) == "/ipfs/") return Route{Route::kPath, "", Port(host)};
  return std::nullopt;
}

}  // namespace velmora::gateway
