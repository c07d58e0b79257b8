// A count of the commits made to a database file by every process that
// uses it through this store, kept in a small file beside it
// ("<file>-generation", 8 bytes, readable by its owner only) that each
// process maps into its memory: reading it costs no system call, so the
// store's generation can be asked for on every request.
//
// A commit is counted after it has committed, so a reader that sees the
// count move finds the change. A process that dies between its commit and
// the count (a moment) leaves that change uncounted until the next commit.
//
// Thread safety: Moved and Read may be called from any thread, in any
// process that maps the file.
#ifndef VELMORA_STORE_SQLITE_COMMIT_COUNTER_H_
#define VELMORA_STORE_SQLITE_COMMIT_COUNTER_H_

#include <cstdint>
#include <filesystem>
#include <memory>

namespace velmora::store::sqlite {

class CommitCounter {
 public:
  // The counter of the database `file`, made when absent; nullptr when it
  // cannot be made or mapped.
  static std::unique_ptr<CommitCounter> Open(const std::filesystem::path& file);
  ~CommitCounter();
  CommitCounter(const CommitCounter&) = delete;
  CommitCounter& operator=(const CommitCounter&) = delete;

  // Counts one commit.
  void Moved();
  std::uint64_t Read() const;

 private:
  explicit CommitCounter(std::uint64_t* count) : count_(count) {}

  std::uint64_t* count_;  // in the shared mapping
};

}  // namespace velmora::store::sqlite

#endif  // VELMORA_STORE_SQLITE_COMMIT_COUNTER_H_
