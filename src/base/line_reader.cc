/*
 * Splits the source's bytes into lines; bytes after a line feed stay buffered, so the source is
 * read only when no whole line is held.
 */
#include "base/line_reader.h"

#include <cstring>
#include <utility>

namespace velmora::base {

LineReader::LineReader(ByteSource source) : source_(std::move(source)) {}

Result<std::string> LineReader::ReadLine() {
  std::string line;
  for (;;) {
    if (begin_ == end_) {
      Result<std::size_t> got = source_(buffer_, kBufferSize);
      if (!got.ok()) return got.error();
      // Bytes already appended to `line` before the end are dropped with this error.
      if (*got == 0) return Error("EOF");
      begin_ = 0;
      end_ = *got;
    }
    const char* start = buffer_ + begin_;
    const void* feed = std::memchr(start, '\n', end_ - begin_);
    // With "2\npub" buffered, n is 2 and "pub" waits for the next call.
    const std::size_t n = feed != nullptr ? static_cast<const char*>(feed) - start + 1 : end_ - begin_;
    line.append(start, n);
    begin_ += n;
    if (feed != nullptr) return line;
  }
}

}  // namespace velmora::base
