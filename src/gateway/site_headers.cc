#include "gateway/site_headers.h"

#include <optional>

#include "base/text.h"
#include "gateway/url_path.h"

namespace velmora::gateway {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

bool HasControl(std::string_view text) {
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if ((u < 0x20 && c != '\t') || u == 0x7f) return true;
  }
  return false;
}

// The name as it is sent, when a site may set it.
std::optional<std::string_view> SiteHeaderName(std::string_view name) {
  for (std::string_view known : kSiteHeaderNames) {
    if (base::EqualFoldAscii(name, known)) return known;
  }
  return std::nullopt;
}

// A pattern line's decoded pattern; nullopt when it is not one this
// gateway takes.
std::optional<std::string> Pattern(std::string_view line) {
  if (line.empty() || line[0] != '/' || line.size() > kMaxPattern || HasControl(line)) return std::nullopt;
  auto path = DecodePath(line);
  if (!path.ok()) return std::nullopt;
  std::string out;
  for (const std::string& segment : path->segments) out += "/" + segment;
  if (out.empty() || path->trailing_slash) out += "/";
  return out;
}

// Where the placeholder segment starting at `at` ends: at the next "/" or
// at the end.
std::size_t SegmentEnd(std::string_view text, std::size_t at) {
  const std::size_t slash = text.find('/', at);
  return slash == std::string_view::npos ? text.size() : slash;
}

bool StartsPlaceholder(std::string_view pattern, std::size_t at) {
  return pattern[at] == ':' && at > 0 && pattern[at - 1] == '/' && at + 1 < pattern.size() &&
         pattern[at + 1] != '/';
}

}  // namespace

std::vector<HeaderRule> ParseSiteHeaders(std::string_view text) {
  std::vector<HeaderRule> rules;
  if (text.size() > kMaxHeadersSize) return rules;
  bool taking = false;  // header lines go to rules.back()
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::string_view trimmed = Trim(line);
    if (trimmed.empty() || trimmed[0] == '#') continue;
    if (!IsBlank(line[0])) {
      auto pattern = Pattern(trimmed);
      taking = pattern && rules.size() < kMaxHeaderRules;
      if (taking) rules.push_back(HeaderRule{std::move(*pattern), {}});
      continue;
    }
    const std::size_t colon = trimmed.find(':');
    if (!taking || colon == std::string_view::npos || HasControl(trimmed)) continue;
    auto name = SiteHeaderName(Trim(trimmed.substr(0, colon)));
    const std::string_view value = Trim(trimmed.substr(colon + 1));
    if (name && !value.empty()) rules.back().headers.emplace_back(std::string(*name), std::string(value));
  }
  return rules;
}

bool PatternMatches(std::string_view pattern, std::string_view path) {
  // Glob matching with one point to come back to: the last "*" and where
  // the path stood when it was passed. A placeholder takes exactly one
  // segment, so it never needs coming back to.
  std::size_t p = 0;
  std::size_t s = 0;
  std::size_t star = std::string_view::npos;
  std::size_t star_s = 0;
  while (s < path.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      star_s = s;
    } else if (p < pattern.size() && StartsPlaceholder(pattern, p) && path[s] != '/') {
      p = SegmentEnd(pattern, p);
      s = SegmentEnd(path, s);
    } else if (p < pattern.size() && pattern[p] == path[s]) {
      ++p;
      ++s;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      s = ++star_s;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

Headers SiteHeadersFor(const std::vector<HeaderRule>& rules, std::string_view path) {
  Headers out;
  for (const HeaderRule& rule : rules) {
    if (!PatternMatches(rule.pattern, path)) continue;
    for (const auto& [name, value] : rule.headers) {
      bool joined = false;
      for (auto& [have, values] : out) {
        if (have == name) {
          values += ", " + value;
          joined = true;
        }
      }
      if (!joined) out.emplace_back(name, value);
    }
  }
  return out;
}

}  // namespace velmora::gateway
