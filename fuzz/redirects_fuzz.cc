// The _redirects parser on arbitrary text, and the matcher on paths built
// from the same bytes. A refused file names its fault as "_redirects: ...";
// an accepted rule holds a path or URL target and a known status, and the
// path its own literal segments spell matches some rule.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "gateway/redirects.h"

using velmora::gateway::RedirectRule;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto rules = velmora::gateway::ParseRedirects(text);
  if (!rules.ok()) {
    FUZZ_CHECK(rules.error().message().rfind("_redirects: ", 0) == 0);
    return 0;
  }
  for (const RedirectRule& rule : *rules) {
    FUZZ_CHECK(!rule.to.empty());
    FUZZ_CHECK(rule.to[0] == '/' || rule.to.rfind("http", 0) == 0);
    const int s = rule.status;
    FUZZ_CHECK(s == 200 || s == 301 || s == 302 || s == 303 || s == 307 || s == 308 || s == 404 || s == 410 ||
               s == 451);
    std::vector<std::string> path = rule.from;
    if (rule.splat) path.back().pop_back();
    if (!path.empty() && path.back().empty()) path.pop_back();
    auto match = velmora::gateway::MatchRedirect(*rules, path);
    FUZZ_CHECK(match.has_value());
  }
  return 0;
}
