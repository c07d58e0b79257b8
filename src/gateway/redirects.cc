/*
 * Parses a _redirects file into rules and matches request paths against them. ParseRedirects
 * splits the text into lines and blank-separated fields, and stops at the first malformed line,
 * giving its number. MatchRedirect tries the rules in file order, and the first match wins. A
 * match binds ":name" placeholders and a trailing "*" to escaped parts of the request path and
 * puts them into the rule's target. RedirectLocation then merges query strings and escapes
 * non-ASCII bytes for a Location header.
 */
#include "gateway/redirects.h"

#include <map>
#include <set>
#include <utility>
#include <variant>

#include "gateway/url_path.h"

namespace velmora::gateway {
namespace {

// Only these statuses are accepted in a third field; without one, a rule keeps RedirectRule's
// default status.
constexpr int kStatuses[] = {200, 301, 302, 303, 307, 308, 404, 410, 451};

// Counting '\r' as a blank makes CRLF line ends vanish when fields are split.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// A control character other than the blanks that separate fields.
bool HasControl(std::string_view line) {
  for (char c : line) {
    const auto u = static_cast<unsigned char>(c);
    // DEL (0x7f) is refused as well as the C0 controls.
    if ((u < 0x20 && !IsBlank(c)) || u == 0x7f) return true;
  }
  return false;
}

bool IsNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && IsBlank(line[i])) ++i;
    const std::size_t start = i;
    while (i < line.size() && !IsBlank(line[i])) ++i;
    if (i > start) fields.push_back(line.substr(start, i - start));
  }
  return fields;
}

// A placeholder is ':' followed by at least one name character, so ":" alone is not one.
bool IsPlaceholder(std::string_view segment) {
  if (segment.size() < 2 || segment[0] != ':') return false;
  for (char c : segment.substr(1)) {
    if (!IsNameChar(c)) return false;
  }
  return true;
}

// The rule of one line's fields, or the reason the line is malformed.
std::variant<RedirectRule, std::string> ParseRule(const std::vector<std::string_view>& fields) {
  if (fields.size() < 2) return std::string("want from, to and an optional status");
  if (fields.size() > 3) return std::string("more than three fields");
  RedirectRule rule;
  const std::string_view from = fields[0];
  if (from.empty() || from[0] != '/') return std::string("from must begin with /");
  const std::size_t star = from.find('*');
  if (star != std::string_view::npos && star + 1 != from.size()) {
    return std::string("* is allowed only at the end of from");
  }
  auto path = DecodePath(from);
  if (!path.ok()) return std::string("bad escape in from");
  rule.from = std::move(path->segments);
  // The last segment of from still holds its '*', which Match strips off.
  rule.splat = star != std::string_view::npos;
  std::set<std::string_view> names;
  for (const std::string& segment : rule.from) {
    // Segments starting with ':' must be valid placeholders, each named once, since captured
    // values are keyed by name.
    if (segment[0] != ':') continue;
    if (!IsPlaceholder(segment)) return std::string("bad placeholder in from");
    if (!names.insert(segment).second) return "placeholder " + segment + " repeated in from";
  }
  const std::string_view to = fields[1];
  const bool is_url = to.substr(0, 7) == "http://" || to.substr(0, 8) == "https://";
  if (!is_url && (to.empty() || to[0] != '/')) return std::string("to must be a path or an http(s) URL");
  rule.to = std::string(to);
  if (fields.size() == 3) {
    rule.status = 0;
    for (int status : kStatuses) {
      // Comparing with each status's decimal text refuses forms such as "0301" or "301x".
      if (fields[2] == std::to_string(status)) rule.status = status;
    }
    if (rule.status == 0) return std::string("unsupported status");
  }
  // A full URL target needs a 3xx status, so a rule with 200, 404, 410 or 451 must point to a
  // path.
  if (is_url && !IsRedirectStatus(rule.status)) {
    return "status " + std::to_string(rule.status) + " needs a path";
  }
  return rule;
}

// Replaces each ":name" of `to` that `values` holds, where the name is not
// followed by more name characters.
std::string Substitute(const std::string& to, const std::map<std::string, std::string>& values) {
  // Example: to "/b/:id/:idx" with values {id: "7"} gives "/b/7/:idx", since "idx" is read whole
  // and is not a key.
  std::string out;
  for (std::size_t i = 0; i < to.size();) {
    if (to[i] == ':') {
      std::size_t end = i + 1;
      while (end < to.size() && IsNameChar(to[end])) ++end;
      auto it = values.find(to.substr(i + 1, end - i - 1));
      if (it != values.end()) {
        out += it->second;
        i = end;
        continue;
      }
    }
    out.push_back(to[i++]);
  }
  return out;
}

std::string EscapePath(const std::vector<std::string>& segments, std::size_t from) {
  std::string out;
  for (std::size_t i = from; i < segments.size(); ++i) {
    if (i > from) out += "/";
    out += EscapeSegment(segments[i]);
  }
  return out;
}

std::optional<RedirectMatch> Match(const RedirectRule& rule, const std::vector<std::string>& segments) {
  std::map<std::string, std::string> values;
  // fixed counts the segments matched one by one; the star segment stands for all the rest.
  const std::size_t fixed = rule.splat ? rule.from.size() - 1 : rule.from.size();
  if (segments.size() < fixed || (!rule.splat && segments.size() != fixed)) return std::nullopt;
  for (std::size_t i = 0; i < fixed; ++i) {
    if (IsPlaceholder(rule.from[i])) {
      // Captured segments are escaped again so they can go back into a URL path.
      values[rule.from[i].substr(1)] = EscapeSegment(segments[i]);
    } else if (rule.from[i] != segments[i]) {
      return std::nullopt;
    }
  }
  if (rule.splat) {
    const std::string& last = rule.from.back();
    // A star segment may carry a prefix: from "/docs/v*" against /docs/v2/x gives prefix "v", rest
    // "v2/x" and splat "2/x".
    const std::string prefix = EscapeSegment(last.substr(0, last.size() - 1));
    const std::string rest = EscapePath(segments, fixed);
    // When the path ends at fixed, rest is empty, and only an empty prefix (a bare "*") matches.
    if (rest.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
    values["splat"] = rest.substr(prefix.size());
  }
  return RedirectMatch{Substitute(rule.to, values), rule.status};
}

}  // namespace

bool IsRedirectStatus(int status) { return status >= 301 && status <= 308; }

base::Result<std::vector<RedirectRule>> ParseRedirects(std::string_view text) {
  // The size limit is checked before any line is parsed.
  if (text.size() > kMaxRedirectsSize) {
    return base::Error("_redirects: file larger than " + std::to_string(kMaxRedirectsSize) + " bytes");
  }
  std::vector<RedirectRule> rules;
  std::size_t start = 0;
  // number counts every line, blank and comment lines included, so an error names the file's own
  // line.
  for (int number = 1; start < text.size(); ++number) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    start = end + 1;
    const std::vector<std::string_view> fields = Fields(line);
    // Blank lines and lines whose first field starts with '#' are skipped before the control
    // check.
    if (fields.empty() || fields[0][0] == '#') continue;
    if (HasControl(line)) return base::Error("_redirects: line " + std::to_string(number) + ": control character");
    auto rule = ParseRule(fields);
    if (auto* reason = std::get_if<std::string>(&rule)) {
      return base::Error("_redirects: line " + std::to_string(number) + ": " + *reason);
    }
    rules.push_back(std::get<RedirectRule>(std::move(rule)));
  }
  return rules;
}

std::string RedirectLocation(std::string_view to, std::string_view query) {
  std::string_view fragment;
  // The fragment is held aside and appended after the merged query.
  if (const std::size_t hash = to.find('#'); hash != std::string_view::npos) {
    fragment = to.substr(hash);
    to = to.substr(0, hash);
  }
  std::string_view path;
  std::string_view fixed;
  SplitTarget(to, &path, &fixed);
  // Parameters as "key=value" texts, keyed by their (still escaped) key:
  // those of the rule, each replaced by the request's of the same key, then
  // the request's other ones.
  std::vector<std::pair<std::string_view, std::string_view>> params;
  const auto each = [](std::string_view list, const auto& take) {
    for (std::size_t start = 0; start < list.size();) {
      std::size_t end = list.find('&', start);
      if (end == std::string_view::npos) end = list.size();
      const std::string_view pair = list.substr(start, end - start);
      start = end + 1;
      if (!pair.empty()) take(pair.substr(0, pair.find('=')), pair);
    }
  };
  // The rule's own parameters come first, in their order.
  each(fixed, [&params](std::string_view key, std::string_view pair) { params.emplace_back(key, pair); });
  const std::size_t fixed_count = params.size();
  // A request parameter replaces every rule parameter with its key, in place; otherwise it is
  // appended. Example: "/new?a=1&b=2" with query "b=3&c=4" gives "/new?a=1&b=3&c=4".
  each(query, [&params, fixed_count](std::string_view key, std::string_view pair) {
    bool replaced = false;
    for (std::size_t i = 0; i < fixed_count; ++i) {
      if (params[i].first == key) {
        params[i].second = pair;
        replaced = true;
      }
    }
    if (!replaced) params.emplace_back(key, pair);
  });
  std::string out;
  for (char c : path) {
    // A path or URL from the file may hold UTF-8; a Location is ASCII.
    if (static_cast<unsigned char>(c) >= 0x80) {
      static constexpr char kHex[] = "0123456789ABCDEF";
      out += '%';
      out += kHex[static_cast<unsigned char>(c) >> 4];
      out += kHex[static_cast<unsigned char>(c) & 15];
    } else {
      out.push_back(c);
    }
  }
  for (std::size_t i = 0; i < params.size(); ++i) {
    out += i == 0 ? "?" : "&";
    out += params[i].second;
  }
  out += fragment;
  return out;
}

std::optional<RedirectMatch> MatchRedirect(const std::vector<RedirectRule>& rules,
                                           const std::vector<std::string>& segments) {
  for (const RedirectRule& rule : rules) {
    // Rules are tried in file order, and the first that matches wins.
    if (auto match = Match(rule, segments)) return match;
  }
  return std::nullopt;
}

}  // namespace velmora::gateway
