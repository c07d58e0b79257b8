// A thread the store starts for its own work (a checkpointer, a listener)
// takes no signals: the process's handling of them (velmora-service's serve
// waits for SIGTERM and SIGINT on a thread of its own, with the signals
// blocked everywhere else) stays as it is whether the store was opened
// before or after the mask was set.
#ifndef VELMORA_STORE_SIGNAL_FREE_THREAD_H_
#define VELMORA_STORE_SIGNAL_FREE_THREAD_H_

#include <signal.h>

#include <thread>
#include <utility>

namespace velmora::store {

// Starts a thread running `run` with every signal blocked from its first
// instruction on.
template <typename Run>
std::thread SignalFreeThread(Run&& run) {
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &before);
  std::thread thread(std::forward<Run>(run));
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return thread;
}

}  // namespace velmora::store

#endif  // VELMORA_STORE_SIGNAL_FREE_THREAD_H_
