/*
 * Splits request targets and decodes paths and query parameters. DecodePath splits at "/" before
 * Unescape decodes each piece, so an escaped "%2F" stays inside one segment. QueryParam decodes
 * keys and values with "+" read as a space, and JoinPath escapes segments back.
 */
#include "gateway/url_path.h"

#include "codec/percent.h"

namespace velmora::gateway {
namespace {

// A byte that is not a hex digit gives -1, which Unescape treats as a bad escape.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes the escapes of `text`; with `plus_is_space`, "+" too (queries).
std::optional<std::string> Unescape(std::string_view text, bool plus_is_space) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+' && plus_is_space) {
      out.push_back(' ');
    } else if (text[i] != '%') {
      out.push_back(text[i]);
    } else {
      // Two more bytes must follow the "%": "%4" at the end fails, while "%41" (size 3, i+2 = 2)
      // passes.
      if (i + 2 >= text.size()) return std::nullopt;
      const int high = HexValue(text[i + 1]);
      const int low = HexValue(text[i + 2]);
      if (high < 0 || low < 0) return std::nullopt;
      // For example, "%C3" gives 12*16+3 = 195.
      out.push_back(static_cast<char>(high * 16 + low));
      i += 2;
    }
  }
  return out;
}

}  // namespace

void SplitTarget(std::string_view target, std::string_view* path, std::string_view* query) {
  // With no "?", mark is npos, so the whole target becomes the path and the query is empty.
  const std::size_t mark = target.find('?');
  *path = target.substr(0, mark);
  *query = mark == std::string_view::npos ? std::string_view() : target.substr(mark + 1);
}

base::Result<UrlPath> DecodePath(std::string_view path) {
  UrlPath out;
  out.trailing_slash = !path.empty() && path.back() == '/';
  std::size_t start = 0;
  while (start < path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    // Skips the empty pieces of "//" and of a final "/", so "/a//b/" gives ["a","b"] with
    // trailing_slash set.
    if (end > start) {
      auto segment = Unescape(path.substr(start, end - start), false);
      if (!segment) return base::Error("bad escape");
      out.segments.push_back(std::move(*segment));
    }
    start = end + 1;
  }
  return out;
}

std::string EscapeSegment(std::string_view segment) { return codec::PercentEscape(segment); }

std::string JoinPath(const std::vector<std::string>& segments, bool trailing_slash) {
  std::string out;
  for (const std::string& segment : segments) out += "/" + EscapeSegment(segment);
  if (out.empty() || trailing_slash) out += "/";
  return out;
}

std::optional<std::string> QueryParam(std::string_view query, std::string_view name) {
  std::size_t start = 0;
  // The <= lets an empty query or a trailing "&" still check one empty pair. Keys are compared
  // after decoding, so "file%6Eame=x+y" matches "filename" and gives "x y".
  while (start <= query.size()) {
    std::size_t end = query.find('&', start);
    if (end == std::string_view::npos) end = query.size();
    const std::string_view pair = query.substr(start, end - start);
    const std::size_t eq = pair.find('=');
    auto key = Unescape(pair.substr(0, eq), true);
    if (key && *key == name) {
      return Unescape(eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1), true);
    }
    start = end + 1;
  }
  return std::nullopt;
}

}  // namespace velmora::gateway
