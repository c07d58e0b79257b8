// A clock for the client's tests: time moves only when the client sleeps
// (or the test advances it), and every sleep is recorded.
#ifndef VELMORA_DNSLINK_PROVIDERS_CLOUDFLARE_FAKE_CLOCK_FOR_TESTS_H_
#define VELMORA_DNSLINK_PROVIDERS_CLOUDFLARE_FAKE_CLOCK_FOR_TESTS_H_

#include <chrono>
#include <mutex>
#include <vector>

#include "dnslink/providers/cloudflare/timing.h"

namespace velmora::dnslink::cloudflare {

class FakeClock {
 public:
  using Duration = std::chrono::steady_clock::duration;
  using TimePoint = std::chrono::steady_clock::time_point;

  Timing timing() {
    return Timing{.now = [this] { return Now(); }, .sleep = [this](Duration d) { Sleep(d); }};
  }
  TimePoint Now() {
    std::lock_guard<std::mutex> lock(mu_);
    return now_;
  }
  void Advance(Duration d) {
    std::lock_guard<std::mutex> lock(mu_);
    now_ += d;
  }
  void Sleep(Duration d) {
    std::lock_guard<std::mutex> lock(mu_);
    sleeps_.push_back(d);
    now_ += d;
  }
  std::vector<Duration> sleeps() {
    std::lock_guard<std::mutex> lock(mu_);
    return sleeps_;
  }
  // Time since the clock was made.
  Duration Elapsed() { return Now() - kStart; }

 private:
  static constexpr TimePoint kStart = TimePoint(std::chrono::hours(1));
  std::mutex mu_;  // guards now_ and sleeps_ (the fake server's thread never touches them)
  TimePoint now_ = kStart;
  std::vector<Duration> sleeps_;
};

}  // namespace velmora::dnslink::cloudflare

#endif  // VELMORA_DNSLINK_PROVIDERS_CLOUDFLARE_FAKE_CLOCK_FOR_TESTS_H_
