/*
 * Evaluates the conditional and Range headers of a GET or HEAD from their raw strings. ParseRange
 * turns one Range value into a byte span cut to the file. EvaluatePreconditions checks If-Match or
 * If-Unmodified-Since, then If-None-Match or If-Modified-Since. IfRangeHolds decides whether a
 * Range may apply. They share helpers that trim blanks, read decimal digits without overflow and
 * match a list of entity tags.
 */
#include "gateway/conditional.h"

#include <limits>
#include <optional>

#include "base/text.h"
#include "gateway/http_date.h"

namespace velmora::gateway {
namespace {

std::optional<std::uint64_t> ParseDigits(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    // Rejects before value*10+digit would pass 2^64-1. For example, "18446744073709551616" fails
    // on its last digit, while "18446744073709551615" is accepted.
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

std::string_view TrimBlanks(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t");
  // A value of blanks only, or an empty one, gives an empty view; past this point find_last_not_of
  // cannot return npos.
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Whether the comma-separated list of entity tags `header` holds `etag` or
// "*". Weakly, "W/" on either side is ignored; strongly, a weak tag never
// matches.
bool ListMatches(std::string_view header, std::string_view etag, bool weak) {
  if (weak && etag.substr(0, 2) == "W/") etag.remove_prefix(2);
  std::size_t start = 0;
  // Using <= lets the piece after a trailing comma, or an empty header, be examined; it trims to
  // empty and matches nothing.
  while (start <= header.size()) {
    std::size_t end = header.find(',', start);
    if (end == std::string_view::npos) end = header.size();
    std::string_view tag = TrimBlanks(header.substr(start, end - start));
    if (tag == "*") return true;
    if (weak && tag.substr(0, 2) == "W/") tag.remove_prefix(2);
    // An empty piece, as between two commas, never matches, not even an empty etag.
    if (!tag.empty() && tag == etag) return true;
    start = end + 1;
  }
  return false;
}

std::optional<std::time_t> HeaderDate(const Request& request, std::string_view name, std::time_t now) {
  const std::string value = request.Header(name);
  if (value.empty()) return std::nullopt;
  return ParseHttpDate(TrimBlanks(value), now);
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
    // A zero suffix or an empty file leaves no byte to send.
    if (*suffix == 0 || size == 0) return RangeRequest{RangeRequest::kUnsatisfiable};
    // Example: for size 1000, "bytes=-200" gives 800..999 and "bytes=-5000" gives the whole
    // 0..999.
    out.first = *suffix >= size ? 0 : size - *suffix;
    out.last = size - 1;
  } else {
    const auto first = ParseDigits(from);
    // An open end stands for size, which the cut below turns into size-1.
    const auto last = to.empty() ? std::optional<std::uint64_t>(size) : ParseDigits(to);
    // A reversed range such as "bytes=5-3" is ignored as kWhole rather than called unsatisfiable.
    if (!first || !last || (!to.empty() && *last < *first)) return {};
    // Example: for size 1000, "bytes=1000-" is unsatisfiable and "bytes=990-5000" gives 990..999.
    if (*first >= size) return RangeRequest{RangeRequest::kUnsatisfiable};
    out.first = *first;
    out.last = *last >= size ? size - 1 : *last;
  }
  out.kind = RangeRequest::kPartial;
  return out;
}

bool EtagMatches(std::string_view header, std::string_view etag) {
  return ListMatches(header, etag, /*weak=*/true);
}

Precondition EvaluatePreconditions(const Request& request, const Validators& validators, std::time_t now) {
  const std::string if_match = request.Header("If-Match");
  if (!if_match.empty()) {
    // If-Match compares strongly, so a weak tag in it never matches, and any If-Match fails when
    // there is no etag.
    if (validators.etag.empty() || !ListMatches(if_match, validators.etag, /*weak=*/false)) {
      return Precondition::kFailed;
    }
  } else if (auto since = HeaderDate(request, "If-Unmodified-Since", now)) {
    if (validators.last_modified && *validators.last_modified > *since) return Precondition::kFailed;
  }
  const std::string if_none_match = request.Header("If-None-Match");
  // The same pairing applies here: If-Modified-Since is read only when If-None-Match is absent.
  if (!if_none_match.empty()) {
    if (!validators.etag.empty() && EtagMatches(if_none_match, validators.etag)) return Precondition::kNotModified;
  } else if (auto since = HeaderDate(request, "If-Modified-Since", now)) {
    if (validators.last_modified && *validators.last_modified <= *since) return Precondition::kNotModified;
  }
  return Precondition::kProceed;
}

bool IfRangeHolds(std::string_view header, const Validators& validators, std::time_t now) {
  header = TrimBlanks(header);
  // A leading quote or "W/" marks an entity tag, which is compared whole, with no weak comparison.
  if (header.substr(0, 1) == "\"" || header.substr(0, 2) == "W/") {
    return !validators.etag.empty() && header == validators.etag;
  }
  const auto date = ParseHttpDate(header, now);
  // A date lets the Range apply only when it equals a Last-Modified marked strong.
  return date && validators.last_modified && validators.last_modified_strong && *date == *validators.last_modified;
}

}  // namespace velmora::gateway
