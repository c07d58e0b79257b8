// An advisory lock of PostgreSQL held by a session: among all the
// processes on one database, one holder at a time for each key (the
// collector's turn, for example). The lock lives on a connection of its
// own; the server lets it go when that connection ends, so a process that
// dies holding it does not keep it.
#ifndef VELMORA_STORE_POSTGRESQL_SESSION_LOCK_H_
#define VELMORA_STORE_POSTGRESQL_SESSION_LOCK_H_

#include <cstdint>
#include <memory>
#include <string>

#include "base/error.h"
#include "store/postgresql/connection.h"
#include "store/store.h"

namespace velmora::store::postgresql {

class SessionLock final : public CollectorTurn {
 public:
  // Takes the lock `key` when no other session holds it; null when one
  // does. `conninfo` as Connection::Open takes it.
  static base::Result<std::unique_ptr<SessionLock>> TryTake(const std::string& conninfo, std::int64_t key);
  // Lets the lock go (by closing its connection).
  ~SessionLock() override = default;

 private:
  explicit SessionLock(std::unique_ptr<Connection> holder) : holder_(std::move(holder)) {}

  std::unique_ptr<Connection> holder_;
};

}  // namespace velmora::store::postgresql

#endif  // VELMORA_STORE_POSTGRESQL_SESSION_LOCK_H_
