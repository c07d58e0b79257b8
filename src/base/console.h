// The terminal seam. Every line the program shows goes through here, so that
// output is flushed as each event happens (also in a pipe) and one owner
// decides what reaches the two streams. Safe to call from any thread.
#ifndef VELMORA_BASE_CONSOLE_H_
#define VELMORA_BASE_CONSOLE_H_

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

#include "base/error.h"

namespace velmora::base {

// Writes `text` to standard output as it is (prompts have no line break) and flushes.
void Print(std::string_view text);
// Writes `text` and a line break to standard output and flushes.
void PrintLine(std::string_view text);
// Writes `text` to standard error as it is and flushes.
void PrintErr(std::string_view text);
// Flushes both streams.
void FlushAll();

// The status line: one line of passing text (a progress line) at the foot
// of the terminal on standard error. It is erased before every write above
// and drawn again after it, so the program's own output is never mixed with
// it; it waits while a line of output is unfinished (a prompt). Only a
// caller that knows standard error is a terminal sets it.
//
// Shows `text` (no line break) as the status line.
void SetStatusLine(std::string_view text);
// Erases the status line; a later SetStatusLine shows one again.
void ClearStatusLine();
// Erases the status line for the rest of the process (the error exit).
void EndStatusLine();

// A buffered reader over a stream (standard input by default). A command
// opens one and reads all its answers through it, so answers piped in one
// block are all seen.
class LineReader {
 public:
  static constexpr std::size_t kBufferSize = 4096;

  explicit LineReader(std::FILE* in = stdin);
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // One line including its line feed. Input that ends before a line feed
  // gives Error("EOF"); a failing read gives the system's message.
  Result<std::string> ReadLine();

 private:
  bool Fill();

  std::FILE* in_;
  char buffer_[kBufferSize];
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  bool failed_ = false;
};

}  // namespace velmora::base

#endif  // VELMORA_BASE_CONSOLE_H_
