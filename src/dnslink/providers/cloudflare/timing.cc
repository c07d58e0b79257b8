/*
 * Supplies the real clock and sleeper, and the Pacer that spaces requests by its interval.
 */
#include "dnslink/providers/cloudflare/timing.h"

#include <thread>

namespace velmora::dnslink::cloudflare {

Timing RealTiming() {
  return Timing{
      .now = [] { return std::chrono::steady_clock::now(); },
      .sleep = [](std::chrono::steady_clock::duration d) { std::this_thread::sleep_for(d); },
  };
}

void Pacer::Wait() {
  std::chrono::steady_clock::time_point now = timing_.now();
  // A late call sets the next slot from now, so idle time does not build up extra requests. With a
  // 1 s interval and calls at 0, 0.3 and 2.5 s, the waits are none, 0.7 s and none.
  if (started_ && now < next_) {
    timing_.sleep(next_ - now);
    now = next_;
  }
  started_ = true;
  next_ = now + interval_;
}

}  // namespace velmora::dnslink::cloudflare
