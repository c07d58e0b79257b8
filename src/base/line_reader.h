// Reading answers one line at a time. A command opens one LineReader over
// standard input and reads all its answers through it: bytes that arrive
// after a line (answers pasted or piped in one block) wait in its buffer for
// the next question.
#ifndef VELMORA_BASE_LINE_READER_H_
#define VELMORA_BASE_LINE_READER_H_

#include <cstddef>
#include <functional>
#include <string>

#include "base/error.h"

namespace velmora::base {

// Where a LineReader gets its bytes: reads up to `size` bytes into `buffer`
// and returns how many, as soon as there are some (a line typed at a
// terminal, what a pipe holds); 0 at the end of the input.
using ByteSource = std::function<Result<std::size_t>(char* buffer, std::size_t size)>;

// Owned by the command that reads; not safe for concurrent use.
class LineReader {
 public:
  static constexpr std::size_t kBufferSize = 4096;

  explicit LineReader(ByteSource source);
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // One line including its line feed, of any length, returned as soon as
  // its line feed has arrived. Input that ends before a line feed gives
  // Error("EOF"); a failing read gives the source's error.
  Result<std::string> ReadLine();

 private:
  ByteSource source_;
  char buffer_[kBufferSize];
  std::size_t begin_ = 0;  // buffer_[begin_, end_) is read but not yet returned
  std::size_t end_ = 0;
};

}  // namespace velmora::base

#endif  // VELMORA_BASE_LINE_READER_H_
