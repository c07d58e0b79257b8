#include "base/console.h"

#include <cerrno>
#include <cstring>
#include <mutex>

namespace velmora::base {
namespace {

std::mutex& OutputMutex() {
  static std::mutex mu;
  return mu;
}

void WriteAndFlush(std::FILE* stream, std::string_view a, std::string_view b = {}) {
  std::lock_guard<std::mutex> lock(OutputMutex());
  std::fwrite(a.data(), 1, a.size(), stream);
  if (!b.empty()) std::fwrite(b.data(), 1, b.size(), stream);
  std::fflush(stream);
}

}  // namespace

void Print(std::string_view text) { WriteAndFlush(stdout, text); }

void PrintLine(std::string_view text) { WriteAndFlush(stdout, text, "\n"); }

void PrintErr(std::string_view text) { WriteAndFlush(stderr, text); }

void FlushAll() {
  std::lock_guard<std::mutex> lock(OutputMutex());
  std::fflush(stdout);
  std::fflush(stderr);
}

LineReader::LineReader(std::FILE* in) : in_(in) {}

bool LineReader::Fill() {
  if (failed_) return false;
  begin_ = 0;
  end_ = std::fread(buffer_, 1, kBufferSize, in_);
  if (end_ == 0) failed_ = true;
  return end_ > 0;
}

Result<std::string> LineReader::ReadLine() {
  std::string line;
  for (;;) {
    if (begin_ == end_ && !Fill()) {
      if (std::ferror(in_)) return Error(std::strerror(errno));
      return Error("EOF");
    }
    const char* start = buffer_ + begin_;
    const void* nl = std::memchr(start, '\n', end_ - begin_);
    if (nl != nullptr) {
      std::size_t n = static_cast<const char*>(nl) - start + 1;
      line.append(start, n);
      begin_ += n;
      return line;
    }
    line.append(start, end_ - begin_);
    begin_ = end_;
  }
}

}  // namespace velmora::base
