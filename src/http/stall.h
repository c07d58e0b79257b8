// How long a transfer may go without moving a byte, either way, before it
// fails as a transport error. Both platform clients watch their transfers
// against this limit.
#ifndef VELMORA_HTTP_STALL_H_
#define VELMORA_HTTP_STALL_H_

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::http {

inline constexpr std::chrono::seconds kDefaultStallLimit{60};
// The longest limit taken from the environment (about 31 years): larger
// values are cut to it, so that no deadline computed from it overflows.
inline constexpr std::chrono::seconds kLongestStallLimit{1'000'000'000};

// A value of VELMORA_STALL_SECONDS: a positive whole number of seconds
// (digits only, at most kLongestStallLimit), else nullopt.
std::optional<std::chrono::seconds> ParseStallSeconds(std::string_view text);

// VELMORA_STALL_SECONDS when it is a positive whole number, else 60 s. Read
// afresh on each call.
std::chrono::seconds StallLimit();

// The reason a stalled transfer gives: "stalled: no data for 60 s".
std::string StallReason(std::chrono::seconds limit);

}  // namespace velmora::http

#endif  // VELMORA_HTTP_STALL_H_
