// A fixed set of threads running jobs from one bounded queue, first in,
// first out: where the server runs the handler's blocking work, away from
// the event loops.
//
// Threads are woken sparingly, because on a machine of few cores a wake
// is a context switch that costs more than a short job: a post wakes a
// sleeping thread only when no thread can take the job soon, that is when
// every awake thread has been in its current job for longer than kStuck
// (blocked in it, on the database perhaps), or the oldest job has waited
// that long (the awake threads do not get the processor). A thread that runs out of jobs
// looks for the next one for a few microseconds before it sleeps. While
// jobs wait and threads are awake, one sleeping thread wakes every kStuck
// to look, so that jobs never wait long behind blocked threads even when no
// further post comes.
//
// Thread safety: Post may be called from any thread.
#ifndef VELMORA_SERVER_WORK_POOL_H_
#define VELMORA_SERVER_WORK_POOL_H_

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace velmora::server {

class WorkPool {
 public:
  using Job = std::function<void()>;
  using Clock = std::chrono::steady_clock;

  static constexpr std::chrono::milliseconds kStuck{5};

  // `nice` is added to the threads' scheduling niceness: a pool of work
  // that may wait (uploads) yields the processor to one that answers
  // visitors (pages).
  WorkPool(int threads, std::size_t max_queue, int nice = 0);
  // Runs the jobs still queued, then joins the threads.
  ~WorkPool();
  WorkPool(const WorkPool&) = delete;
  WorkPool& operator=(const WorkPool&) = delete;

  // Queues `job`; false (and `job` dropped) when the queue is full.
  bool Post(Job job);

 private:
  struct Queued {
    Job job;
    Clock::time_point since;
  };

  // A thread's state: sleeping, looking for a job, or in a job since the
  // time given (nanoseconds of Clock).
  static constexpr std::int64_t kSleeping = -1;
  static constexpr std::int64_t kLooking = 0;

  void Work(std::size_t index, int nice);
  bool Pop(std::size_t index, Job& job);  // with mu_ held
  // Whether no awake thread can take a job soon, or the oldest has waited
  // too long; with mu_ held.
  bool Stuck() const;

  std::mutex mu_;  // guards everything below but queued_
  std::condition_variable wake_;
  std::vector<Queued> ring_;  // the queue: `count_` jobs from `head_`, wrapping
  std::size_t head_ = 0;
  std::size_t count_ = 0;
  int sleeping_ = 0;
  std::vector<std::atomic<std::int64_t>> states_;  // one per thread; set to kSleeping with mu_ held
  bool watching_ = false;  // a sleeping thread looks again after kStuck
  bool stopping_ = false;
  std::atomic<std::size_t> queued_{0};  // count_, read without the lock by threads looking for a job
  std::atomic<bool> looking_{false};    // a thread looks for a job before it sleeps
  const int cores_;
  std::vector<std::thread> threads_;
};

}  // namespace velmora::server

#endif  // VELMORA_SERVER_WORK_POOL_H_
