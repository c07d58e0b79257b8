/*
 * Decides whether a failed request to the service is sent again and how long to wait first.
 * PassingStatus and PassingTransportError sort failures into passing ones and final ones.
 * RetryWait turns a failed Attempt and its number into a wait, using a jitter number that
 * RealRetryTiming supplies along with a wait that can be cancelled. RetryNote and PartName build
 * the text the user reads.
 */
#include "cmd/retry_policy.h"

#include <cmath>
#include <random>

#include "http/http_client.h"

namespace velmora::cmd {
namespace {

constexpr std::chrono::milliseconds kFirstWait{1000};
constexpr double kJitter = 0.2;  // of the wait, either way

}  // namespace

bool PassingStatus(int status) {
  switch (status) {
    case 408:
    case 429:
    case 500:
    case 502:
    case 503:
    case 504:
      return true;
    default:
      return false;
  }
}

bool PassingTransportError(const base::Error& error) {
  // Matches only the end of the message, so the too-large text must stay last in it.
  return !error.message().ends_with(http::kAnswerTooLarge);
}

std::optional<std::chrono::milliseconds> RetryWait(const Attempt& failed, int attempt, double random) {
  // A successful attempt also gets nullopt, so callers stop there.
  if (failed.status.ok() || !failed.passing || attempt >= kAttempts) return std::nullopt;
  // A Retry-After above 60 s falls through to the doubling wait below.
  if (failed.retry_after && *failed.retry_after <= kLongestRetryAfter) return *failed.retry_after;
  // Attempts 1, 2 and 3 give 1000, 2000 and 4000 ms. Attempt 4 already returned above.
  const double wait = static_cast<double>((kFirstWait * (1 << (attempt - 1))).count());
  // Scales the wait by 0.8 to just under 1.2. For example, attempt 2 with random 0.5 gives 2000
  // ms.
  return std::chrono::milliseconds(std::llround(wait * (1 - kJitter + 2 * kJitter * random)));
}

std::string RetryNote(std::string_view what, const base::Error& error, std::chrono::milliseconds wait,
                      int next_attempt) {
  // Rounds to the nearest second: 1499 ms gives 1, and 1500 ms gives 2.
  const auto seconds = (wait.count() + 500) / 1000;
  return "velmora: " + std::string(what) + " failed (" + error.message() +
         "); trying again in " + std::to_string(seconds) + " s (attempt " + std::to_string(next_attempt) + " of " +
         std::to_string(kAttempts) + ")";
}

std::string PartName(std::uint64_t part, std::uint64_t parts) {
  return "part " + std::to_string(part) + " of " + std::to_string(parts);
}

RetryTiming RealRetryTiming() {
  // WaitFor returning true means the context was cancelled, so it is negated.
  return RetryTiming{
      .wait = [](std::chrono::milliseconds wait, sync::Context& ctx) { return !ctx.WaitFor(wait); },
      .random =
          [] {
            // Each thread seeds its own engine once, so no state is shared across threads.
            thread_local std::minstd_rand engine(std::random_device{}());
            return std::uniform_real_distribution<double>(0.0, 1.0)(engine);
          },
  };
}

}  // namespace velmora::cmd
