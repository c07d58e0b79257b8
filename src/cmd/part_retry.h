// Retries of a part: which failures of a part's upload are worth sending the
// part again, how long to wait first, and the note the user reads on
// standard error.
//
// A part goes at most kPartAttempts times. A transport failure (refused,
// reset, cut or stalled connection) and the statuses 408, 429 and 5xx are
// passing troubles: the part is sent again after about 1, 2 and 4 s, each
// wait jittered by up to a fifth either way so that parts failed together
// do not come back together, or after the answer's Retry-After when it asks
// for at most a minute. Any other failure is final at once.
#ifndef VELMORA_CMD_PART_RETRY_H_
#define VELMORA_CMD_PART_RETRY_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "base/error.h"
#include "sync/context.h"

namespace velmora::cmd {

inline constexpr int kPartAttempts = 4;
// A Retry-After up to this is waited out as asked; a longer one is not, and
// the usual wait applies.
inline constexpr std::chrono::seconds kLongestRetryAfter{60};

// How one attempt at sending a part ended.
struct PartAttempt {
  base::Status status;    // ok, or why the attempt failed
  bool passing = false;   // a failure worth another attempt
  std::optional<std::chrono::seconds> retry_after;  // the wait the answer asked for, if any
};

// An attempt that succeeded, or failed for good.
inline PartAttempt FinalAttempt(base::Status status) { return {std::move(status), false, std::nullopt}; }

// Whether an answer's status is a passing trouble: 408, 429 or 5xx.
bool PassingStatus(int status);

// The wait before the attempt after `attempt` (counted from 1), which failed
// as `failed`; nullopt when the failure is final (not passing, or the last
// attempt). `random` in [0, 1) places the jitter.
std::optional<std::chrono::milliseconds> RetryWait(const PartAttempt& failed, int attempt, double random);

// The note of a retry: "velmora: part 3 of 12 failed (unexpected response
// status: 503); trying again in 2 s (attempt 2 of 4)", the wait in whole
// seconds, rounded; no line break.
std::string RetryNote(std::uint64_t part, std::uint64_t parts, const base::Error& error,
                      std::chrono::milliseconds wait, int next_attempt);

// What the retries wait with; tests put a clock of their own in place.
struct RetryTiming {
  // Waits `wait` unless `ctx` is cancelled first; returns false when it is.
  std::function<bool(std::chrono::milliseconds wait, sync::Context& ctx)> wait;
  // A number in [0, 1) for the jitter. Called from any upload thread.
  std::function<double()> random;
};

// The context's own timed wait and a random number of each thread.
RetryTiming RealRetryTiming();

}  // namespace velmora::cmd

#endif  // VELMORA_CMD_PART_RETRY_H_
