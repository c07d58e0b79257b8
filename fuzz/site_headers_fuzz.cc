// The _headers parser on arbitrary text: every rule it keeps has a pattern
// that begins with "/" and matches itself, and only headers a site may set,
// with values free of control characters; looking headers up for any path
// never fails.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "gateway/site_headers.h"

using velmora::gateway::HeaderRule;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto rules = velmora::gateway::ParseSiteHeaders(text);
  FUZZ_CHECK(rules.size() <= velmora::gateway::kMaxHeaderRules);
  for (const HeaderRule& rule : rules) {
    FUZZ_CHECK(!rule.pattern.empty() && rule.pattern[0] == '/');
    FUZZ_CHECK(velmora::gateway::PatternMatches(rule.pattern, rule.pattern));
    for (const auto& [name, value] : rule.headers) {
      bool known = false;
      for (std::string_view allowed : velmora::gateway::kSiteHeaderNames) known = known || name == allowed;
      FUZZ_CHECK(known);
      FUZZ_CHECK(!value.empty());
      for (char c : value) FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20 || c == '\t');
    }
  }
  const std::string path = "/" + std::string(text.substr(0, 64));
  velmora::gateway::SiteHeadersFor(rules, path);
  return 0;
}
