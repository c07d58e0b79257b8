// Waiting a moment for work handed over by another thread, without going
// to sleep: on a machine of few cores, a thread that sleeps and is woken
// again costs two context switches, more than a short request. The caller
// looks for a little while: spinning for kSpin, then yielding the core to
// whatever else is ready to run between looks, up to kLook in all.
#ifndef VELMORA_SERVER_LOOK_AWHILE_H_
#define VELMORA_SERVER_LOOK_AWHILE_H_

#include <sched.h>

#include <chrono>

namespace velmora::server {

inline constexpr std::chrono::microseconds kSpin{20};
inline constexpr std::chrono::microseconds kLook{100};

inline void Pause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

// Calls `found` until it is true (then returns true) or kLook has passed.
template <typename Found>
bool LookAwhile(Found found) {
  constexpr int kPausesPerLook = 64;  // between looks at the clock
  const auto start = std::chrono::steady_clock::now();
  for (int pauses = 1; !found(); ++pauses) {
    if (pauses % kPausesPerLook != 0) {
      Pause();
      continue;
    }
    const auto waited = std::chrono::steady_clock::now() - start;
    if (waited > kLook) return false;
    if (waited > kSpin) sched_yield();
  }
  return true;
}

}  // namespace velmora::server

#endif  // VELMORA_SERVER_LOOK_AWHILE_H_
