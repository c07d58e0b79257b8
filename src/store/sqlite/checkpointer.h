// Copies the write-ahead log back into the database file on a thread of its
// own, once the writer has paused, instead of in the commit that filled the
// log. A commit then never waits for that copy and its syncs, and an upload
// of a gibibyte is not slowed by copying every byte a second time while it
// runs: the copy waits for the first quiet moment, as a PostgreSQL server
// lets its log grow between checkpoints.
//
// The log stays bounded: past `busy` bytes the thread copies without waiting
// for a pause, beside the writer; past `cap` bytes the commit that got there
// copies the log itself, in the writer, as SQLite's own automatic
// checkpoint would have (Committed answers when).
//
// Thread safety: Committed is called by the writer (from SQLite's WAL hook,
// under the writer's lock); the thread works through its own connection.
#ifndef VELMORA_STORE_SQLITE_CHECKPOINTER_H_
#define VELMORA_STORE_SQLITE_CHECKPOINTER_H_

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "base/error.h"

struct sqlite3;

namespace velmora::store::sqlite {

struct CheckpointPolicy {
  std::int64_t batch = std::int64_t{64} << 20;  // bytes in the log worth a copy
  std::int64_t busy = std::int64_t{2} << 30;    // bytes past which the copy waits for no pause
  std::int64_t cap = std::int64_t{4} << 30;     // bytes past which the writer copies the log itself
  std::chrono::milliseconds quiet{500};  // how long the writer pauses before the copy
};

class Checkpointer {
 public:
  // Starts the thread over `db`, a connection of its own (which it then
  // owns, and closes on failure too) to a database already in WAL mode whose
  // pages are `page_size` bytes. Fails with "database: <cause>".
  static base::Result<std::unique_ptr<Checkpointer>> Start(sqlite3* db, const CheckpointPolicy& policy,
                                                           std::int64_t page_size);
  // Stops the thread (a copy in progress finishes first).
  ~Checkpointer();
  Checkpointer(const Checkpointer&) = delete;
  Checkpointer& operator=(const Checkpointer&) = delete;

  // A commit left `frames` frames in the log. True when the writer must copy
  // the log now (more than the cap).
  bool Committed(int frames);

 private:
  // The policy's sizes in frames (pages) of the log.
  struct Frames {
    std::int64_t batch, busy, cap;
  };

  Checkpointer(sqlite3* db, const Frames& frames, std::chrono::milliseconds quiet);
  void Run();

  sqlite3* db_;
  const Frames limits_;
  const std::chrono::milliseconds quiet_;
  std::mutex mu_;
  std::condition_variable wake_;
  std::int64_t frames_ = 0;  // in the log after the last commit; guarded by mu_
  std::chrono::steady_clock::time_point last_commit_;  // guarded by mu_
  bool stopping_ = false;  // guarded by mu_
  std::thread thread_;
};

}  // namespace velmora::store::sqlite

#endif  // VELMORA_STORE_SQLITE_CHECKPOINTER_H_
