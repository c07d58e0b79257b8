// A cancellable context, shared between the thread that owns an operation
// and the threads working for it.
//
// Ownership: held by std::shared_ptr; a child made by WithCancel keeps its
// parent alive and is cancelled when the parent is. Thread safety: every
// member is safe from any thread; `mu_` guards `cancelled_`, `callbacks_` and
// `next_id_`. Callbacks run on the cancelling thread, outside the lock.
#ifndef VELMORA_SYNC_CONTEXT_H_
#define VELMORA_SYNC_CONTEXT_H_

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "base/error.h"

namespace velmora::sync {

class Context {
 public:
  // The text of the error of a cancelled context.
  static constexpr const char* kCanceled = "context canceled";

  // A context that nothing cancels.
  static std::shared_ptr<Context> Background();
  // A new context that is cancelled by its own Cancel or by the parent's.
  static std::shared_ptr<Context> WithCancel(const std::shared_ptr<Context>& parent);

  Context() = default;
  ~Context();
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  // Cancels the context and its children. Idempotent.
  void Cancel();
  bool Cancelled() const;
  // Error(kCanceled) once cancelled, nullopt before.
  std::optional<base::Error> Err() const;

  // Registers `fn` to run once when the context is cancelled; runs it at once
  // on this thread when it already is. Returns an id for RemoveOnCancel.
  std::uint64_t OnCancel(std::function<void()> fn);
  // Unregisters a callback; when callbacks are running on another thread,
  // waits for them to finish, so that what it touches may be destroyed afterwards.
  void RemoveOnCancel(std::uint64_t id);

  // Blocks until the context is cancelled or `timeout` passes; returns
  // whether it is cancelled.
  bool WaitFor(std::chrono::nanoseconds timeout) const;

 private:
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  bool cancelled_ = false;
  bool running_callbacks_ = false;
  std::thread::id callback_thread_;
  std::uint64_t next_id_ = 1;
  std::map<std::uint64_t, std::function<void()>> callbacks_;
  std::shared_ptr<Context> parent_;
  std::uint64_t parent_callback_ = 0;
};

using ContextPtr = std::shared_ptr<Context>;

}  // namespace velmora::sync

#endif  // VELMORA_SYNC_CONTEXT_H_
