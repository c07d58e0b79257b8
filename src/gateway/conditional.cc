#include "gateway/conditional.h"

#include <limits>
#include <optional>

#include "base/text.h"

namespace velmora::gateway {
namespace {

std::optional<std::uint64_t> ParseDigits(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

std::string_view TrimBlanks(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

}  // namespace

RangeRequest ParseRange(std::string_view header, std::uint64_t size) {
  constexpr std::string_view kUnit = "bytes=";
  header = TrimBlanks(header);
  if (header.size() < kUnit.size() || !base::EqualFoldAscii(header.substr(0, kUnit.size()), kUnit)) return {};
  const std::string_view ranges = TrimBlanks(header.substr(kUnit.size()));
  const std::size_t dash = ranges.find('-');
  if (dash == std::string_view::npos || ranges.find(',') != std::string_view::npos) return {};
  const std::string_view from = ranges.substr(0, dash);
  const std::string_view to = ranges.substr(dash + 1);
  RangeRequest out;
  if (from.empty()) {
    const auto suffix = ParseDigits(to);
    if (!suffix) return {};
    if (*suffix == 0 || size == 0) return RangeRequest{RangeRequest::kUnsatisfiable};
    out.first = *suffix >= size ? 0 : size - *suffix;
    out.last = size - 1;
  } else {
    const auto first = ParseDigits(from);
    const auto last = to.empty() ? std::optional<std::uint64_t>(size) : ParseDigits(to);
    if (!first || !last || (!to.empty() && *last < *first)) return {};
    if (*first >= size) return RangeRequest{RangeRequest::kUnsatisfiable};
    out.first = *first;
    out.last = *last >= size ? size - 1 : *last;
  }
  out.kind = RangeRequest::kPartial;
  return out;
}

bool EtagMatches(std::string_view header, std::string_view etag) {
  const std::string_view want = etag.substr(0, 2) == "W/" ? etag.substr(2) : etag;
  std::size_t start = 0;
  while (start <= header.size()) {
    std::size_t end = header.find(',', start);
    if (end == std::string_view::npos) end = header.size();
    std::string_view tag = TrimBlanks(header.substr(start, end - start));
    if (tag == "*") return true;
    if (tag.substr(0, 2) == "W/") tag = tag.substr(2);
    if (!tag.empty() && tag == want) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace velmora::gateway
