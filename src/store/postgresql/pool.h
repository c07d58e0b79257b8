// A small pool of connections to one database, as many as the threads that
// use it (the service's workers), so that none waits for another's
// statement.
//
// A connection that broke, or that the server closed while it lay idle,
// is dropped, and the next caller gets a fresh one: after the database was
// restarted or unreachable, the pool recovers by itself, and until then
// every call fails at once with "database unavailable: …".
//
// Thread safety: Run and Transaction may be called from any thread; `mu_`
// guards `idle_` and `open_`.
#ifndef VELMORA_STORE_POSTGRESQL_POOL_H_
#define VELMORA_STORE_POSTGRESQL_POOL_H_

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/error.h"
#include "store/postgresql/connection.h"

namespace velmora::store::postgresql {

using Work = std::function<base::Status(Connection&)>;

class Pool {
 public:
  // Connects once at once, so that a wrong address or password, or a
  // server that cannot be reached, is reported at start; opens the other
  // connections (up to `size`) when they are needed. `conninfo` as
  // Connection::Open takes it.
  static base::Result<std::unique_ptr<Pool>> Open(std::string conninfo, std::size_t size);

  // Runs `work` on a connection of its own, waiting for one while `size`
  // are in use.
  base::Status Run(const Work& work);
  // Runs `work` in one transaction (see postgresql::Transaction).
  base::Status Transaction(const Work& work);

 private:
  Pool(std::string conninfo, std::size_t size) : conninfo_(std::move(conninfo)), size_(size) {}
  base::Result<std::unique_ptr<Connection>> Take();
  void Give(std::unique_ptr<Connection> c);

  const std::string conninfo_;
  const std::size_t size_;
  std::mutex mu_;
  std::condition_variable freed_;  // a connection went back, or one fewer is open
  std::vector<std::unique_ptr<Connection>> idle_;
  std::size_t open_ = 0;  // idle and in use
};

}  // namespace velmora::store::postgresql

#endif  // VELMORA_STORE_POSTGRESQL_POOL_H_
