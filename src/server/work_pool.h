// A fixed set of threads running jobs from one bounded queue, first in,
// first out: where the server runs the handler's blocking work, away from
// the event loops.
//
// A post wakes a sleeping thread only when the queue holds more jobs than
// there are threads awake to take them, and a thread that runs out of jobs
// looks for the next one for a few microseconds before it sleeps: under a
// steady stream of short jobs one or two threads take them all, with no
// thread woken for each job (a context switch per request on two cores).
//
// Thread safety: Post may be called from any thread.
#ifndef VELMORA_SERVER_WORK_POOL_H_
#define VELMORA_SERVER_WORK_POOL_H_

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace velmora::server {

class WorkPool {
 public:
  using Job = std::function<void()>;

  WorkPool(int threads, std::size_t max_queue);
  // Runs the jobs still queued, then joins the threads.
  ~WorkPool();
  WorkPool(const WorkPool&) = delete;
  WorkPool& operator=(const WorkPool&) = delete;

  // Queues `job`; false (and `job` dropped) when the queue is full.
  bool Post(Job job);

 private:
  void Work();
  bool Pop(Job& job);  // with mu_ held

  std::mutex mu_;  // guards everything below but queued_
  std::condition_variable wake_;
  std::vector<Job> ring_;  // the queue: `count_` jobs from `head_`, wrapping
  std::size_t head_ = 0;
  std::size_t count_ = 0;
  int spinning_ = 0;  // threads awake and looking for a job
  int sleeping_ = 0;
  bool stopping_ = false;
  std::atomic<std::size_t> queued_{0};  // count_, read without the lock by spinning threads
  std::vector<std::thread> threads_;
};

}  // namespace velmora::server

#endif  // VELMORA_SERVER_WORK_POOL_H_
