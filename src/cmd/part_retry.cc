/*
 * Decides the retries of part uploads: which statuses are passing troubles, how long to wait (a
 * Retry-After of at most a minute, otherwise a doubling wait with jitter), and the note shown to
 * the user. It also supplies the real clock and random source.
 */
#include "cmd/part_retry.h"

#include <cmath>
#include <random>

namespace velmora::cmd {
namespace {

constexpr std::chrono::milliseconds kFirstWait{1000};
constexpr double kJitter = 0.2;  // of the wait, either way

}  // namespace

bool PassingStatus(int status) { return status == 408 || status == 429 || (status >= 500 && status <= 599); }

std::optional<std::chrono::milliseconds> RetryWait(const PartAttempt& failed, int attempt, double random) {
  // There is no wait after a success, after a final failure or after the fourth attempt.
  if (failed.status.ok() || !failed.passing || attempt >= kPartAttempts) return std::nullopt;
  if (failed.retry_after && *failed.retry_after <= kLongestRetryAfter) return *failed.retry_after;
  // Attempt 1 waits 1000 ms, attempt 2 waits 2000 ms and attempt 3 waits 4000 ms. The factor runs
  // from 0.8 at random 0 toward 1.2, so after attempt 2 the wait is between 1600 and 2400 ms.
  const double wait = static_cast<double>((kFirstWait * (1 << (attempt - 1))).count());
  return std::chrono::milliseconds(std::llround(wait * (1 - kJitter + 2 * kJitter * random)));
}

std::string RetryNote(std::uint64_t part, std::uint64_t parts, const base::Error& error,
                      std::chrono::milliseconds wait, int next_attempt) {
  // The wait is rounded half up to whole seconds: 1499 ms shows as 1 s and 1500 ms as 2 s.
  const auto seconds = (wait.count() + 500) / 1000;
  return "velmora: part " + std::to_string(part) + " of " + std::to_string(parts) + " failed (" + error.message() +
         "); trying again in " + std::to_string(seconds) + " s (attempt " + std::to_string(next_attempt) + " of " +
         std::to_string(kPartAttempts) + ")";
}

RetryTiming RealRetryTiming() {
  return RetryTiming{
      .wait = [](std::chrono::milliseconds wait, sync::Context& ctx) { return !ctx.WaitFor(wait); },
      .random =
          [] {
            // Each thread has its own engine, seeded once, so the upload threads never share an
            // engine's state.
            thread_local std::minstd_rand engine(std::random_device{}());
            return std::uniform_real_distribution<double>(0.0, 1.0)(engine);
          },
  };
}

}  // namespace velmora::cmd
