// Retries of the requests to the service: which failures are worth sending
// a request again, how long to wait first, and the note the user reads on
// standard error.
//
// A request goes at most kAttempts times. A transport failure (refused,
// reset, cut or stalled connection) and the statuses 408, 429, 500, 502,
// 503 and 504 are passing troubles: the request is sent again after about
// 1, 2 and 4 s, each wait jittered by up to a fifth either way so that
// requests failed together do not come back together, or after the
// answer's Retry-After when it asks for at most a minute. Any other failure
// (a 507 among them) is final at once.
#ifndef VELMORA_CMD_RETRY_POLICY_H_
#define VELMORA_CMD_RETRY_POLICY_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/error.h"
#include "sync/context.h"

namespace velmora::cmd {

inline constexpr int kAttempts = 4;
// A Retry-After up to this is waited out as asked; a longer one is not, and
// the usual wait applies.
inline constexpr std::chrono::seconds kLongestRetryAfter{60};

// How one attempt at a request ended.
struct Attempt {
  base::Status status;    // ok, or why the attempt failed
  bool passing = false;   // a failure worth another attempt
  std::optional<std::chrono::seconds> retry_after;  // the wait the answer asked for, if any
};

// An attempt that succeeded, or failed for good.
inline Attempt FinalAttempt(base::Status status) { return {std::move(status), false, std::nullopt}; }

// Whether an answer's status is a passing trouble: 408, 429, 500, 502, 503, 504.
bool PassingStatus(int status);

// Whether a request that got no answer is worth sending again: any failure
// to carry it out, but an answer too large to read (http_client.h), which
// would be as large again.
bool PassingTransportError(const base::Error& error);

// The wait before the attempt after `attempt` (counted from 1), which failed
// as `failed`; nullopt when the failure is final (not passing, or the last
// attempt). `random` in [0, 1) places the jitter.
std::optional<std::chrono::milliseconds> RetryWait(const Attempt& failed, int attempt, double random);

// The note of a retry of `what` ("part 3 of 12", "POST /commit"):
// "velmora: part 3 of 12 failed (unexpected response status: 503); trying
// again in 2 s (attempt 2 of 4)", the wait in whole seconds, rounded; no
// line break.
std::string RetryNote(std::string_view what, const base::Error& error, std::chrono::milliseconds wait,
                      int next_attempt);

// "part 3 of 12".
std::string PartName(std::uint64_t part, std::uint64_t parts);

// What the retries wait with; tests put a clock of their own in place.
struct RetryTiming {
  // Waits `wait` unless `ctx` is cancelled first; returns false when it is.
  std::function<bool(std::chrono::milliseconds wait, sync::Context& ctx)> wait;
  // A number in [0, 1) for the jitter. Called from any thread.
  std::function<double()> random;
};

// The context's own timed wait and a random number of each thread.
RetryTiming RealRetryTiming();

}  // namespace velmora::cmd

#endif  // VELMORA_CMD_RETRY_POLICY_H_
