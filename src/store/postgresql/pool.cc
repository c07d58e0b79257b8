/*
 * Hands out connections under a mutex and counts the open ones in open_, so no more than size_
 * exist. Healthy connections go back to idle_; broken ones are dropped and their count freed, so a
 * later Take opens a fresh one.
 */
#include "store/postgresql/pool.h"

namespace velmora::store::postgresql {

base::Result<std::unique_ptr<Pool>> Pool::Open(std::string conninfo, std::size_t size) {
  // A size of 0 is taken as 1, so Take can never wait forever.
  std::unique_ptr<Pool> pool(new Pool(std::move(conninfo), size == 0 ? 1 : size));
  base::Result<std::unique_ptr<Connection>> first = pool->Take();
  if (!first.ok()) return first.error();
  pool->Give(std::move(*first));
  return pool;
}

base::Result<std::unique_ptr<Connection>> Pool::Take() {
  std::unique_lock<std::mutex> lock(mu_);
  for (;;) {
    freed_.wait(lock, [this] { return !idle_.empty() || open_ < size_; });
    // Unhealthy idle connections are dropped one by one. Once none are idle and a slot is free,
    // the loop ends and a new connection is opened.
    if (idle_.empty()) break;
    std::unique_ptr<Connection> c = std::move(idle_.back());
    idle_.pop_back();
    if (c->Healthy()) return c;
    --open_;
  }
  // The slot is reserved before unlocking, so a slow connect neither holds the mutex nor lets
  // other callers exceed size_.
  ++open_;
  lock.unlock();
  base::Result<std::unique_ptr<Connection>> opened = Connection::Open(conninfo_);
  if (!opened.ok()) {
    // Gives the reserved slot back and wakes one waiter to try again.
    lock.lock();
    --open_;
    freed_.notify_one();
  }
  return opened;
}

void Pool::Give(std::unique_ptr<Connection> c) {
  const bool healthy = c->Healthy();
  if (!healthy) c.reset();
  std::lock_guard<std::mutex> lock(mu_);
  if (healthy) {
    idle_.push_back(std::move(c));
  } else {
    --open_;
  }
  freed_.notify_one();
}

base::Status Pool::Run(const Work& work) {
  base::Result<std::unique_ptr<Connection>> c = Take();
  if (!c.ok()) return c.error();
  base::Status status = work(**c);
  Give(std::move(*c));
  return status;
}

base::Status Pool::Transaction(const Work& work) {
  return Run([&work](Connection& c) { return postgresql::Transaction(c, work); });
}

}  // namespace velmora::store::postgresql
