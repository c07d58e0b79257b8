// One event loop: an io_context run by one thread, the connections
// (sessions) it owns, and what they share on that thread: a Date line made
// once a second, read buffers to reuse, a scratch buffer for discarded
// bytes, and the sweep that enforces the limits of time four times a
// second. It also keeps its share of the header budget: the bytes of
// incomplete requests buffered on this loop, oldest first, and closes the
// oldest when they exceed it.
//
// Thread safety: everything but context() and Deliver runs on the loop's
// own thread.
#ifndef VELMORA_SERVER_LOOP_H_
#define VELMORA_SERVER_LOOP_H_

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "server/read_buffer.h"
#include "server/response_head.h"
#include "server/server_core.h"

namespace velmora::server {

class Session;

class Loop {
 public:
  Loop(ServerCore& core, std::size_t header_budget);
  ~Loop();
  Loop(const Loop&) = delete;
  Loop& operator=(const Loop&) = delete;

  boost::asio::io_context& context() { return context_; }
  // Runs `task` on the loop's thread; from any thread (a pool's job handing
  // its result back). Tasks handed in while the loop is busy run together,
  // after one wake of the loop rather than one each.
  void Deliver(std::function<void()> task);
  // A session has handed a job to a pool (JobPosted) and taken its result
  // back (JobReturned): while jobs are out, the loop looks a moment for
  // their results before it waits in epoll_wait.
  void JobPosted() { ++jobs_out_; }
  void JobReturned() { --jobs_out_; }

  // Runs until the server has stopped and every session has ended.
  void Run();
  // Takes an accepted connection (on this loop's thread).
  void Adopt(boost::asio::ip::tcp::socket socket);
  // Stops: idle sessions are closed, busy ones finish within the grace.
  void BeginStop();
  // For loop 0, which also runs the listener: Run goes on until it is closed.
  void HoldForListener() { listener_open_ = true; }
  void ListenerClosed();

  // For the sessions.
  ServerCore& core() { return core_; }
  std::string_view Date() { return date_.Get(); }
  ReadBuffer TakeBuffer();
  void GiveBuffer(ReadBuffer buffer);
  // 64 KiB that any session may read into and forget.
  char* Scratch() { return scratch_.get(); }
  static constexpr std::size_t kScratch = 64u << 10;
  // A session now buffers `bytes` of an incomplete request (0: none, or it
  // has ended); the oldest are closed while the loop's total is over its
  // budget.
  void Buffered(Session* session, std::size_t bytes);
  // Removes and deletes a session that has ended.
  void Destroy(Session* session);

  using Sessions = std::list<std::unique_ptr<Session>>;

 private:
  void ArmSweep();
  void Sweep();
  void EndIfDone();
  void RunDelivered();

  ServerCore& core_;
  const std::size_t header_budget_;
  boost::asio::io_context context_{1};
  std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> work_;
  boost::asio::steady_timer sweep_;
  Sessions sessions_;
  std::list<std::pair<Session*, std::size_t>> pending_;  // sessions with incomplete requests, oldest first
  std::size_t pending_bytes_ = 0;
  std::vector<ReadBuffer> buffers_;  // kept for reuse
  std::unique_ptr<char[]> scratch_;
  DateLine date_;
  bool stopping_ = false;
  bool listener_open_ = false;
  std::chrono::steady_clock::time_point grace_end_;
  std::mutex delivered_mu_;  // guards the two below
  std::vector<std::function<void()>> delivered_;
  bool drain_posted_ = false;
  std::atomic<bool> delivery_posted_{false};
  int jobs_out_ = 0;  // drain_posted_, for Run to look at without the lock
  std::vector<std::function<void()>> running_;  // the batch being run
};

}  // namespace velmora::server

#endif  // VELMORA_SERVER_LOOP_H_
