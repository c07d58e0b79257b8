/*
 * Implements LogWriter's batching. Append and Reopen only change shared state under mu_, and wake
 * the writing thread when needed. Write runs on the thread the constructor starts. It takes
 * pending_ at least every kPeriod and writes it with the lock released, so Append never waits on
 * the file. The destructor sets stopping_ and joins, so the last batch is written before the
 * descriptor is closed.
 */
#include "server/log_writer.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <chrono>

namespace velmora::server {
namespace {

// Gathered bytes that wake the writer before its period is up.
constexpr std::size_t kFlushAt = 64u << 10;
// The most that may wait unwritten; appends beyond it are counted and dropped.
constexpr std::size_t kMaxPending = 8u << 20;
constexpr std::chrono::milliseconds kPeriod{100};

int OpenForAppend(const std::string& path) {
  // O_APPEND makes every write land at the current end of the file; mode 0640 applies only on
  // creation, reduced by the umask.
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0640);
}

// strerror's text with a lower-case first letter, as the other errors read.
std::string Why(int error) {
  std::string why = ::strerror(error);
  if (!why.empty() && why[0] >= 'A' && why[0] <= 'Z') why[0] = static_cast<char>(why[0] - 'A' + 'a');
  return why;
}

}  // namespace

base::Result<std::unique_ptr<LogWriter>> LogWriter::Open(const std::string& path) {
  // With an empty path the writer uses standard error, which it never closes.
  int fd = STDERR_FILENO;
  if (!path.empty()) {
    fd = OpenForAppend(path);
    if (fd < 0) return base::Error("cannot open access log " + path + ": " + Why(errno));
  }
  // The constructor is private, hence new rather than make_unique.
  return std::unique_ptr<LogWriter>(new LogWriter(path, fd));
}

LogWriter::LogWriter(std::string path, int fd) : path_(std::move(path)), fd_(fd) {
  // The thread starts only after every member is initialized, because Write reads them at once.
  thread_ = std::thread([this] { Write(); });
}

LogWriter::~LogWriter() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stopping_ = true;
  }
  wake_.notify_one();
  // The join waits for the final pass, which sees stopping_ and writes what is left.
  thread_.join();
  if (fd_ != STDERR_FILENO) ::close(fd_);
}

void LogWriter::Append(std::string_view lines) {
  bool flush = false;
  {
    std::lock_guard<std::mutex> lock(mu_);
    // The whole append is refused rather than cut, so lines stay whole; dropped_ counts the
    // refused appends.
    if (pending_.size() + lines.size() > kMaxPending) {
      ++dropped_;
      return;
    }
    pending_ += lines;
    // Only reaching kFlushAt wakes the writer; smaller amounts wait for the timed wake within
    // kPeriod.
    flush = pending_.size() >= kFlushAt;
  }
  if (flush) wake_.notify_one();
}

void LogWriter::Reopen() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    reopen_ = true;
  }
  wake_.notify_one();
}

void LogWriter::Write() {
  std::string batch;
  std::unique_lock<std::mutex> lock(mu_);
  for (;;) {
    // wait_for also returns when kPeriod runs out, so a batch, possibly empty, is taken every 100
    // ms.
    wake_.wait_for(lock, kPeriod, [this] { return stopping_ || reopen_ || pending_.size() >= kFlushAt; });
    batch.swap(pending_);
    // The count is reset under the lock, so each drop is reported once.
    const std::uint64_t dropped = std::exchange(dropped_, 0);
    const bool reopen = std::exchange(reopen_, false);
    const bool last = stopping_;
    // Writing happens without the lock, so appends go on meanwhile into a fresh pending_.
    lock.unlock();
    if (dropped > 0) batch += "access log: " + std::to_string(dropped) + " lines dropped while the log took nothing\n";
    WriteAll(batch);
    batch.clear();
    // Reopening comes after the batch is written, so lines appended before Reopen still go to the
    // moved file.
    if (reopen && !path_.empty()) {
      const int fd = OpenForAppend(path_);
      if (fd >= 0) {
        ::close(fd_);
        fd_ = fd;
      } else {
        const std::string line = "access log: cannot reopen " + path_ + ": " + Why(errno) + "\n";
        WriteAll(line);
      }
    }
    if (last) return;
    // A batch that grew large once is not kept at that size.
    if (batch.capacity() > 4 * kFlushAt) std::string().swap(batch);
    lock.lock();
  }
}

void LogWriter::WriteAll(std::string_view bytes) {
  while (!bytes.empty()) {
    // write may take only part of the bytes; the loop drops what was written and tries again with
    // the rest.
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    // On a zero return or an error other than EINTR, the rest of the batch is lost.
    if (n <= 0) return;  // nowhere to report it: the log is the place
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace velmora::server
