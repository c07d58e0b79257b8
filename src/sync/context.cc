/*
 * Implements cancellation with a mutex-guarded flag and a map of callbacks keyed by increasing
 * ids. Cancel swaps the callbacks out and runs them outside the lock. While they run it sets
 * running_callbacks_, so a RemoveOnCancel on another thread can wait for them to finish. A child
 * made by WithCancel registers on its parent through a weak_ptr, so the parent does not keep the
 * child alive, and the child's destructor removes that registration.
 */
#include "sync/context.h"

#include <utility>

namespace velmora::sync {

std::shared_ptr<Context> Context::Background() { return std::make_shared<Context>(); }

std::shared_ptr<Context> Context::WithCancel(const std::shared_ptr<Context>& parent) {
  auto child = std::make_shared<Context>();
  if (parent) {
    child->parent_ = parent;
    std::weak_ptr<Context> weak = child;
    // weak.lock fails once the child is being destroyed, so a parent cancel that races with the
    // destruction skips that child.
    child->parent_callback_ = parent->OnCancel([weak] {
      if (auto c = weak.lock()) c->Cancel();
    });
  }
  return child;
}

Context::~Context() {
  if (parent_) parent_->RemoveOnCancel(parent_callback_);
}

void Context::Cancel() {
  std::map<std::uint64_t, std::function<void()>> to_run;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (cancelled_) return;
    cancelled_ = true;
    running_callbacks_ = true;
    callback_thread_ = std::this_thread::get_id();
    to_run.swap(callbacks_);
  }
  cv_.notify_all();
  for (auto& [id, fn] : to_run) fn();
  {
    std::lock_guard<std::mutex> lock(mu_);
    running_callbacks_ = false;
  }
  cv_.notify_all();
}

bool Context::Cancelled() const {
  std::lock_guard<std::mutex> lock(mu_);
  return cancelled_;
}

std::optional<base::Error> Context::Err() const {
  if (Cancelled()) return base::Error(kCanceled);
  return std::nullopt;
}

std::uint64_t Context::OnCancel(std::function<void()> fn) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (!cancelled_) {
      std::uint64_t id = next_id_++;
      callbacks_.emplace(id, std::move(fn));
      return id;
    }
  }
  // Already cancelled: fn runs at once outside the lock, and the returned 0 is an id no
  // registration gets, since next_id_ starts at 1.
  fn();
  return 0;
}

void Context::RemoveOnCancel(std::uint64_t id) {
  std::unique_lock<std::mutex> lock(mu_);
  callbacks_.erase(id);
  if (callback_thread_ == std::this_thread::get_id()) return;  // called from a callback
  cv_.wait(lock, [this] { return !running_callbacks_; });
}

bool Context::WaitFor(std::chrono::nanoseconds timeout) const {
  std::unique_lock<std::mutex> lock(mu_);
  return cv_.wait_for(lock, timeout, [this] { return cancelled_; });
}

}  // namespace velmora::sync
