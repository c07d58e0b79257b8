// Buffers for upload bodies, each of exactly its body's length, recycled:
// a fresh buffer of 10 MiB costs thousands of page faults, a large part of
// an upload's time. At most `keep` buffers wait for reuse, and they are
// given back to the system once no upload has taken one for a while, so
// memory falls back after a burst of deploys.
//
// Thread safety: every member may be called from any thread.
#ifndef VELMORA_SERVER_BODY_BUFFERS_H_
#define VELMORA_SERVER_BODY_BUFFERS_H_

#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

namespace velmora::server {

struct BodyBuffer {
  std::unique_ptr<char[]> data;
  std::size_t capacity = 0;
};

class BodyBuffers {
 public:
  explicit BodyBuffers(std::size_t keep) : keep_(keep) {}

  // A buffer of at least `size` bytes (its contents undefined).
  BodyBuffer Take(std::size_t size);
  void Give(BodyBuffer buffer);
  // Frees the kept buffers when none was taken for `idle`.
  void Trim(std::chrono::steady_clock::duration idle);

 private:
  const std::size_t keep_;
  std::mutex mu_;  // guards the two below
  std::vector<BodyBuffer> kept_;
  std::chrono::steady_clock::time_point last_take_;
};

}  // namespace velmora::server

#endif  // VELMORA_SERVER_BODY_BUFFERS_H_
