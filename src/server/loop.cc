/*
 * Runs one event loop: its io_context, the sessions on it, a pool of read buffers and a budget of
 * buffered header bytes. Run handles ready work, spins briefly while jobs handed to pools are out,
 * then blocks for one handler. Other threads hand work back through Deliver: tasks queue under a
 * mutex and one posted RunDelivered drains them. BeginStop tells each session to stop, and Sweep
 * closes the rest once the grace period ends. EndIfDone drops the work guard once stopping, with
 * no sessions and the listener closed, so the context can run out of work.
 */
#include "server/loop.h"

#include <boost/asio/post.hpp>

#include "server/look_awhile.h"
#include "server/session.h"

namespace velmora::server {
namespace {

constexpr std::size_t kBufferSize = 8u << 10;
constexpr std::size_t kKeptBuffers = 256;
constexpr std::chrono::milliseconds kSweepPeriod{250};
// Body buffers kept for the next upload are freed after this long without one.
constexpr std::chrono::seconds kBodyBuffersIdle{10};

}  // namespace

Loop::Loop(ServerCore& core, std::size_t header_budget)
    : core_(core),
      header_budget_(header_budget),
      sweep_(context_),
      scratch_(std::make_unique_for_overwrite<char[]>(kScratch)) {
  // The guard keeps run_one from returning while there is no work; EndIfDone resets it.
  work_.emplace(context_.get_executor());
}

Loop::~Loop() = default;

void Loop::Run() {
  ArmSweep();
  for (;;) {
    // What is ready, without waiting.
    if (context_.poll() > 0) continue;
    if (context_.stopped()) return;
    // Nothing: look a moment for what a pool is about to hand back (a
    // wake of a loop blocked in epoll_wait is a context switch), then wait.
    if (jobs_out_ > 0 && LookAwhile([this] { return delivery_posted_.load(std::memory_order_acquire); })) continue;
    context_.run_one();
    if (context_.stopped()) return;
  }
}

void Loop::Adopt(boost::asio::ip::tcp::socket socket) {
  // While stopping, new connections are not adopted.
  if (stopping_) return;  // the socket closes as it goes
  sessions_.push_back(std::make_unique<Session>(*this, std::move(socket)));
  Session* session = sessions_.back().get();
  // The session keeps its own list position, so Destroy can erase it directly; list positions stay
  // valid as other sessions come and go.
  session->self = std::prev(sessions_.end());
  session->Start();
}

void Loop::Deliver(std::function<void()> task) {
  bool post = false;
  {
    std::lock_guard<std::mutex> lock(delivered_mu_);
    delivered_.push_back(std::move(task));
    // Only the first Deliver since the last drain posts one: three deliveries before a drain give
    // one post running three tasks.
    post = !std::exchange(drain_posted_, true);
  }
  if (!post) return;  // the drain posted before takes this one too
  // Release pairs with the acquire in Run, so a spinning Run sees the drain that was posted.
  delivery_posted_.store(true, std::memory_order_release);
  boost::asio::post(context_, [this] { RunDelivered(); });
}

void Loop::RunDelivered() {
  {
    std::lock_guard<std::mutex> lock(delivered_mu_);
    // The swap lets tasks run outside the lock; a task that calls Deliver finds drain_posted_
    // cleared and posts a new drain.
    running_.swap(delivered_);
    drain_posted_ = false;
    delivery_posted_.store(false, std::memory_order_relaxed);
  }
  for (auto& task : running_) task();
  running_.clear();
}

void Loop::BeginStop() {
  if (stopping_) return;
  stopping_ = true;
  // The grace period is counted from the first BeginStop; later calls return early.
  grace_end_ = std::chrono::steady_clock::now() + core_.limits.grace;
  for (auto& session : sessions_) session->BeginStop();
  EndIfDone();
}

void Loop::ListenerClosed() {
  listener_open_ = false;
  EndIfDone();
}

ReadBuffer Loop::TakeBuffer() {
  // Each buffer is made of kBufferSize bytes, left uninitialized, when the pool is empty.
  if (buffers_.empty()) return ReadBuffer{std::make_unique_for_overwrite<char[]>(kBufferSize), kBufferSize, 0, 0};
  ReadBuffer buffer = std::move(buffers_.back());
  buffers_.pop_back();
  return buffer;
}

void Loop::GiveBuffer(ReadBuffer buffer) {
  // Only standard-size buffers are kept, and at most kKeptBuffers; others are freed.
  if (buffer.capacity != kBufferSize || buffers_.size() >= kKeptBuffers) return;
  buffer.begin = buffer.end = 0;
  buffers_.push_back(std::move(buffer));
}

void Loop::Buffered(Session* session, std::size_t bytes) {
  // pending_ lists sessions in the order they first buffered header bytes, and pending_bytes_ is
  // the sum; the new count replaces the old one, and 0 removes the entry.
  if (session->pending_at) {
    auto at = *session->pending_at;
    pending_bytes_ -= at->second;
    if (bytes == 0) {
      pending_.erase(at);
      session->pending_at.reset();
    } else {
      at->second = bytes;
      pending_bytes_ += bytes;
    }
  } else if (bytes > 0) {
    pending_.emplace_back(session, bytes);
    session->pending_at = std::prev(pending_.end());
    pending_bytes_ += bytes;
  }
  // Closing takes the session off the list.
  while (pending_bytes_ > header_budget_ && !pending_.empty()) pending_.front().first->Close();
}

void Loop::Destroy(Session* session) {
  // Erasing destroys the Session, so the caller must not touch it afterwards.
  sessions_.erase(session->self);
  EndIfDone();
}

void Loop::ArmSweep() {
  sweep_.expires_after(kSweepPeriod);
  sweep_.async_wait([this](boost::system::error_code ec) {
    // An error, such as the cancel from EndIfDone, stops the sweeping.
    if (ec) return;
    Sweep();
  });
}

void Loop::Sweep() {
  const auto now = std::chrono::steady_clock::now();
  // After the grace period every remaining session is closed instead of swept.
  const bool cut = stopping_ && now >= grace_end_;
  for (auto& session : sessions_) {
    if (cut) {
      session->Close();
    } else {
      session->Sweep(now);
    }
  }
  core_.bodies.Trim(kBodyBuffersIdle);
  // If closing sessions led EndIfDone to end the loop, the timer is not armed again, so the
  // context can run out of work.
  if (!work_) return;  // ended
  ArmSweep();
}

void Loop::EndIfDone() {
  // Every condition must hold; !work_ also makes calls after the first do nothing.
  if (!stopping_ || !sessions_.empty() || listener_open_ || !work_) return;
  work_.reset();
  // A timer still waiting would keep the context from running out of work, so it is cancelled.
  sweep_.cancel();
}

}  // namespace velmora::server
