#include "gateway/host_route.h"

#include "base/text.h"

namespace velmora::gateway {
namespace {

// The host name without its port and a final dot, in lower case; "" for an
// IPv6 literal, which is always a bare address.
std::string HostName(std::string_view host) {
  if (!host.empty() && host[0] == '[') return "";
  host = host.substr(0, host.find(':'));
  if (!host.empty() && host.back() == '.') host.remove_suffix(1);
  return base::LowerAscii(host);
}

// The label before ".<suffix>" when `name` is exactly one label and that.
std::optional<std::string> LabelBefore(const std::string& name, const std::string& suffix) {
  if (name.size() <= suffix.size() + 1 || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0 ||
      name[name.size() - suffix.size() - 1] != '.') {
    return std::nullopt;
  }
  std::string label = name.substr(0, name.size() - suffix.size() - 1);
  if (label.find('.') != std::string::npos) return std::nullopt;
  return label;
}

}  // namespace

std::optional<Route> RouteFor(std::string_view host, std::string_view path, std::string_view site_domain) {
  const std::string name = HostName(host);
  const std::string domain = base::LowerAscii(site_domain);
  if (auto cid = LabelBefore(name, "ipfs." + domain)) return Route{Route::kSubdomain, *cid};
  if (auto site = LabelBefore(name, domain)) return Route{Route::kSite, *site};
  if (path.substr(0, 6) == "/ipfs/") return Route{Route::kPath, ""};
  return std::nullopt;
}

}  // namespace velmora::gateway
