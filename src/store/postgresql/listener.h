// Change notices between the processes that share one database, through
// PostgreSQL's NOTIFY and LISTEN: a process that changes what others keep
// in memory sends a notice in the same transaction; every listening
// process receives it once that transaction commits.
#ifndef VELMORA_STORE_POSTGRESQL_LISTENER_H_
#define VELMORA_STORE_POSTGRESQL_LISTENER_H_

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

#include "base/error.h"
#include "store/postgresql/connection.h"

namespace velmora::store::postgresql {

// Sends `payload` (under 8000 bytes) to the listeners on `channel` when the
// caller's transaction commits, at once outside one; never when it rolls
// back.
base::Status Notify(Connection& c, std::string_view channel, std::string_view payload);

// Listens on one channel, on a connection and a thread of its own, for as
// long as it lives. When the connection breaks (the server restarted, the
// network failed), it connects again, first after kFirstRetry, then
// waiting twice as long after each failure up to kLastRetry.
//
// Thread safety: the handlers run on the listener's thread, one call at a
// time; they must not destroy the Listener.
class Listener {
 public:
  struct Handlers {
    // Each notice's payload, in the order of the transactions that sent
    // them.
    std::function<void(const std::string& payload)> notice;
    // Each time the listener has connected and listens, the first time
    // included: notices sent while it was not connected are lost, so what
    // they could have said must be taken as changed.
    std::function<void()> listening;
    // Each time the connection that listened is gone (notices sent from
    // now on are lost until `listening` comes again); may be empty.
    std::function<void()> lost;
  };

  static constexpr std::chrono::milliseconds kFirstRetry{100};
  static constexpr std::chrono::milliseconds kLastRetry{2000};

  // `conninfo` as Connection::Open takes it.
  Listener(std::string conninfo, std::string channel, Handlers handlers);
  // Stops at once, also in the middle of connecting.
  ~Listener();
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

 private:
  enum class Wait { kReady, kTimedOut, kStopping };

  void Run();
  // One connection's life; false when it never came to listen.
  bool Session();
  pg_conn* Connect();
  // Waits for `events` on `fd` (-1: none, only the time) until `deadline`,
  // or until the listener stops.
  Wait WaitFor(int fd, short events, std::chrono::steady_clock::time_point deadline) const;

  const std::string conninfo_;
  const std::string channel_;
  const Handlers handlers_;
  const int wake_;  // an eventfd, written to stop the thread
  std::thread thread_;
};

}  // namespace velmora::store::postgresql

#endif  // VELMORA_STORE_POSTGRESQL_LISTENER_H_
