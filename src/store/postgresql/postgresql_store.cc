/*
 * Builds the store on a connection pool. Open checks the schema and, when asked, starts a Listener
 * whose handlers advance an atomic generation counter on each notice or reconnect. Write runs work
 * in a transaction that also sends a change notice, and retries deadlocks and serialization
 * failures; Read runs it in a read-only repeatable-read snapshot. Generation tells callers whether
 * what they cached may have changed.
 */
#include "store/postgresql/postgresql_store.h"

#include "store/postgresql/schema.h"
#include "store/postgresql/session_lock.h"

namespace velmora::store::postgresql {
namespace {

// Runs of a transaction that deadlocked or failed to serialize, in all.
constexpr int kAttempts = 3;

// Only these two failure states are retried; any other failure is returned at once.
bool Transient(const std::string& state) { return state == kDeadlock || state == kSerializationFailure; }

}  // namespace

PostgresStore::PostgresStore(std::string conninfo, std::unique_ptr<Pool> pool)
    : conninfo_(std::move(conninfo)), pool_(std::move(pool)) {}

base::Result<std::unique_ptr<PostgresStore>> PostgresStore::Open(const std::string& conninfo,
                                                                 const Options& options) {
  base::Result<std::unique_ptr<Pool>> pool = Pool::Open(conninfo, options.connections);
  if (!pool.ok()) return pool.error();
  base::Status schema = (*pool)->Run([](Connection& c) { return CheckSchema(c); });
  if (!schema.ok()) return schema.error();
  std::unique_ptr<PostgresStore> store(new PostgresStore(conninfo, std::move(*pool)));
  if (options.listen) {
    // The handlers capture a raw pointer. The Listener is owned by the store itself, so its thread
    // ends when the store is destroyed.
    PostgresStore* self = store.get();
    store->listener_ = std::make_unique<Listener>(
        conninfo, kChangesChannel,
        Listener::Handlers{
            .notice = [self](const std::string&) { self->generation_.fetch_add(1, std::memory_order_acq_rel); },
            .listening =
                [self] {
                  // What changed while nobody listened is unknown: all of it.
                  self->generation_.fetch_add(1, std::memory_order_acq_rel);
                  self->listening_.store(true, std::memory_order_release);
                },
            .lost = [self] { self->listening_.store(false, std::memory_order_release); },
        });
  }
  return store;
}

std::uint64_t PostgresStore::Generation() {
  // While nothing listens, notices may be missed, so each call returns a new value (5, then 6).
  // Every cache built on an earlier value then counts as changed.
  if (!listening_.load(std::memory_order_acquire)) return generation_.fetch_add(1, std::memory_order_acq_rel) + 1;
  return generation_.load(std::memory_order_acquire);
}

base::Status PostgresStore::Write(const Work& work, bool notify) const {
  for (int attempt = 1;; ++attempt) {
    std::string state;
    base::Status status = pool_->Transaction([&](Connection& c) -> base::Status {
      base::Status done = work(c);
      // The notice is part of the same transaction, so other processes hear of it only if the work
      // commits.
      if (done.ok() && notify) done = Notify(c, kChangesChannel, "");
      // Recorded inside the transaction, while the connection still knows why it failed, for the
      // retry decision below.
      if (!done.ok()) state = c.failed_state();
      return done;
    });
    // Bumps this process's counter at once rather than waiting for its own notice to come back
    // through the listener.
    if (status.ok() && notify) generation_.fetch_add(1, std::memory_order_acq_rel);
    // At most kAttempts = 3 runs: deadlocks on the first and second runs lead to a third, whose
    // result is returned whatever it is.
    if (status.ok() || !Transient(state) || attempt == kAttempts) return status;
  }
}

base::Status PostgresStore::Read(const Work& work) const {
  return pool_->Run([&work](Connection& c) {
    // All statements of the work see one snapshot, and any write is refused.
    return Transaction(c, work, "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
  });
}

base::Status PostgresStore::Query(const Work& work) const { return pool_->Run(work); }

base::Status PostgresStore::Ping() {
  // Reads a table rather than only connecting, so it fails when the database is unreachable and
  // also when schema_version is missing.
  return Query([](Connection& c) { return c.Exec("SELECT version FROM schema_version"); });
}

base::Result<std::unique_ptr<CollectorTurn>> PostgresStore::TakeCollectorTurn() {
  base::Result<std::unique_ptr<SessionLock>> lock = SessionLock::TryTake(conninfo_, kCollectorLock);
  if (!lock.ok()) return lock.error();
  // An ok result holding null means another session holds the collector lock.
  if (*lock == nullptr) return base::Error(kCollectorBusy);
  return std::unique_ptr<CollectorTurn>(std::move(*lock));
}

base::Result<bool> PostgresStore::ReturnSpace(std::int64_t) {
  // Space that deleted rows took is PostgreSQL's to reuse once autovacuum
  // has passed; handing it back to the file system would take VACUUM FULL,
  // which locks the table against every reader while it rewrites it.
  return false;
}

base::Status PostgresStore::Backup(const std::filesystem::path&) {
  return base::Error("backup: the database is PostgreSQL's: back it up with pg_dump (see the README)");
}

}  // namespace velmora::store::postgresql
