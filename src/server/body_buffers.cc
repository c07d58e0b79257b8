/*
 * Recycles body buffers under one mutex. Take picks the smallest kept buffer that fits, or
 * allocates an uninitialized one. Give keeps a returned buffer while fewer than keep_ are kept.
 * Trim drops every kept buffer once no Take has happened for the idle span.
 */
#include "server/body_buffers.h"

namespace velmora::server {

BodyBuffer BodyBuffers::Take(std::size_t size) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    last_take_ = std::chrono::steady_clock::now();
    // The smallest kept buffer that fits, unless it is more than twice the size.
    auto best = kept_.end();
    for (auto it = kept_.begin(); it != kept_.end(); ++it) {
      // With size 1 MiB, buffers from 1 MiB up to 2 MiB plus 4096 bytes qualify; the extra 4096
      // lets small requests reuse slightly larger buffers.
      if (it->capacity >= size && it->capacity <= 2 * size + 4096 &&
          (best == kept_.end() || it->capacity < best->capacity)) {
        best = it;
      }
    }
    if (best != kept_.end()) {
      BodyBuffer buffer = std::move(*best);
      kept_.erase(best);
      return buffer;
    }
  }
  // Allocates outside the lock.
  return BodyBuffer{std::make_unique_for_overwrite<char[]>(size), size};
}

void BodyBuffers::Give(BodyBuffer buffer) {
  if (!buffer.data) return;
  std::lock_guard<std::mutex> lock(mu_);
  if (kept_.size() < keep_) kept_.push_back(std::move(buffer));
}

void BodyBuffers::Trim(std::chrono::steady_clock::duration idle) {
  std::vector<BodyBuffer> freed;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (std::chrono::steady_clock::now() - last_take_ < idle) return;
    // The buffers are freed when `freed` is destroyed, after the lock is released, so freeing
    // large blocks does not hold the mutex.
    freed.swap(kept_);
  }
}

}  // namespace velmora::server
