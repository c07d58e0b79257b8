#include "store/sqlite/checkpointer.h"

#include <sqlite3.h>

#include "store/signal_free_thread.h"
#include "store/sqlite/database.h"

namespace velmora::store::sqlite {

base::Result<std::unique_ptr<Checkpointer>> Checkpointer::Start(sqlite3* db, const CheckpointPolicy& policy,
                                                                 std::int64_t page_size) {
  // A connection learns that the file is in WAL mode when it first reads
  // it; until then a checkpoint through it does nothing.
  if (sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr) != SQLITE_OK) {
    base::Error error = DatabaseError(db);
    sqlite3_close(db);
    return error;
  }
  const std::int64_t page = page_size > 0 ? page_size : 4096;
  const Frames frames{policy.batch / page, policy.busy / page, policy.cap / page};
  return std::unique_ptr<Checkpointer>(new Checkpointer(db, frames, policy.quiet));
}

Checkpointer::Checkpointer(sqlite3* db, const Frames& frames, std::chrono::milliseconds quiet)
    : db_(db), limits_(frames), quiet_(quiet), thread_(SignalFreeThread([this] { Run(); })) {}

Checkpointer::~Checkpointer() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stopping_ = true;
  }
  wake_.notify_one();
  thread_.join();
  sqlite3_close(db_);
}

bool Checkpointer::Committed(int frames) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    frames_ = frames;
    last_commit_ = std::chrono::steady_clock::now();
  }
  if (frames > limits_.cap) return true;
  if (frames >= limits_.batch) wake_.notify_one();
  return false;
}

void Checkpointer::Run() {
  std::unique_lock<std::mutex> lock(mu_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || frames_ >= limits_.batch; });
    if (stopping_) return;
    // Wait for the writer to pause; every commit meanwhile starts the wait
    // again, unless the log has grown past `busy`.
    const auto due = last_commit_ + quiet_;
    if (frames_ < limits_.busy && std::chrono::steady_clock::now() < due) {
      wake_.wait_until(lock, due, [this] { return stopping_; });
      continue;
    }
    frames_ = 0;
    lock.unlock();
    // A passive checkpoint copies what no reader still needs and waits for
    // nobody; what it leaves, a later one copies. Its failure (a busy log)
    // leaves the frames for the next pause or for the writer's cap.
    sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    lock.lock();
  }
}

}  // namespace velmora::store::sqlite
