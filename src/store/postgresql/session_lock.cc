/*
 * Holds the lock on a connection opened only for it and owned by the SessionLock.
 */
#include "store/postgresql/session_lock.h"

namespace velmora::store::postgresql {

base::Result<std::unique_ptr<SessionLock>> SessionLock::TryTake(const std::string& conninfo, std::int64_t key) {
  base::Result<std::unique_ptr<Connection>> holder = Connection::Open(conninfo);
  if (!holder.ok()) return holder.error();
  base::Result<Rows> taken = (*holder)->Run("SELECT pg_try_advisory_lock($1)", {Param::Int(key)});
  if (!taken.ok()) return taken.error();
  // pg_try_advisory_lock does not wait; when another session holds the key it gives false, and the
  // result is ok but null.
  if (!taken->Bool(0, 0)) return std::unique_ptr<SessionLock>();
  return std::unique_ptr<SessionLock>(new SessionLock(std::move(*holder)));
}

}  // namespace velmora::store::postgresql
