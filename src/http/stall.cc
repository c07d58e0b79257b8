/*
 * Reads the stall limit from VELMORA_STALL_SECONDS, accepting only digits, capping large values
 * and falling back to the default, and builds the text a stalled transfer fails with.
 */
#include "http/stall.h"

#include <cstdint>

#include "base/home_dir.h"

namespace velmora::http {

std::optional<std::chrono::seconds> ParseStallSeconds(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::uint64_t seconds = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    seconds = seconds * 10 + static_cast<std::uint64_t>(c - '0');
    // Capping at each digit keeps the sum at most 10^9 before the next multiply, so 10^10 + 9 fits
    // easily in 64 bits for any length of input.
    if (seconds > static_cast<std::uint64_t>(kLongestStallLimit.count())) seconds = kLongestStallLimit.count();
  }
  // "0" and "000" both end here, so a zero limit falls back to the default.
  if (seconds == 0) return std::nullopt;
  return std::chrono::seconds(seconds);
}

std::chrono::seconds StallLimit() {
  return ParseStallSeconds(base::GetEnv("VELMORA_STALL_SECONDS")).value_or(kDefaultStallLimit);
}

std::string StallReason(std::chrono::seconds limit) {
  return "stalled: no data for " + std::to_string(limit.count()) + " s";
}

}  // namespace velmora::http
