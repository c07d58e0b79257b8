// The clock and the sleeper of the Cloudflare client. The process uses the
// steady clock and really sleeps; tests put a fake clock in their place so
// that pacing and retry waits are checked without waiting.
#ifndef VELMORA_DNSLINK_PROVIDERS_CLOUDFLARE_TIMING_H_
#define VELMORA_DNSLINK_PROVIDERS_CLOUDFLARE_TIMING_H_

#include <chrono>
#include <functional>

namespace velmora::dnslink::cloudflare {

struct Timing {
  std::function<std::chrono::steady_clock::time_point()> now;
  std::function<void(std::chrono::steady_clock::duration)> sleep;
};

// The steady clock and std::this_thread::sleep_for.
Timing RealTiming();

// Lets requests through at most once per `interval` (a rate with bursts of
// one): the first goes at once, each later one waits until `interval` has
// passed since the previous one was let through. Not thread-safe: one
// client, one thread.
class Pacer {
 public:
  Pacer(const Timing& timing, std::chrono::steady_clock::duration interval)
      : timing_(timing), interval_(interval) {}
  // Sleeps until the next request may go.
  void Wait();

 private:
  const Timing& timing_;  // outlives the pacer (owned by the client's caller)
  std::chrono::steady_clock::duration interval_;
  bool started_ = false;
  std::chrono::steady_clock::time_point next_;
};

}  // namespace velmora::dnslink::cloudflare

#endif  // VELMORA_DNSLINK_PROVIDERS_CLOUDFLARE_TIMING_H_
