// Seconds since the Unix epoch, the time stamps of the database.
#ifndef VELMORA_STORE_CLOCK_H_
#define VELMORA_STORE_CLOCK_H_

#include <chrono>
#include <cstdint>

namespace velmora::store {

inline std::int64_t NowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace velmora::store

#endif  // VELMORA_STORE_CLOCK_H_
