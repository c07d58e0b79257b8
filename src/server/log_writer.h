// Lines of a log written in batches: Append only copies into a buffer,
// and one thread writes what has gathered every 100 ms (or sooner when
// 64 KiB are waiting), so a busy server makes a few writes a second, not
// one per line. To standard error, or appended to a file that Reopen
// opens again under the same name (after logrotate has moved it away).
//
// Lines that pile up beyond 8 MiB while the file takes nothing are
// dropped, and how many is written once it takes lines again.
//
// Thread safety: Append and Reopen may be called from any thread.
#ifndef VELMORA_SERVER_LOG_WRITER_H_
#define VELMORA_SERVER_LOG_WRITER_H_

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "base/error.h"

namespace velmora::server {

class LogWriter {
 public:
  // `path` "": standard error. Fails with "cannot open access log PATH: <why>".
  static base::Result<std::unique_ptr<LogWriter>> Open(const std::string& path);
  // Writes what is left, then ends the writing thread.
  ~LogWriter();
  LogWriter(const LogWriter&) = delete;
  LogWriter& operator=(const LogWriter&) = delete;

  // `lines`: whole lines, each ending in "\n".
  void Append(std::string_view lines);
  // Opens the file again by its name before the next write.
  void Reopen();

 private:
  LogWriter(std::string path, int fd);
  void Write();
  void WriteAll(std::string_view bytes);

  const std::string path_;
  int fd_;  // only the writing thread uses it after construction
  std::mutex mu_;  // guards the four below
  std::condition_variable wake_;
  std::string pending_;
  std::uint64_t dropped_ = 0;
  bool reopen_ = false;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace velmora::server

#endif  // VELMORA_SERVER_LOG_WRITER_H_
