// A standard stream of the test process sent to a file while a CapturedFd
// lives, so that a test can read back what the console wrote there.
// Header-only: the Windows unit tests use it too.
#ifndef VELMORA_TESTS_SUPPORT_CAPTURED_FD_H_
#define VELMORA_TESTS_SUPPORT_CAPTURED_FD_H_

#include <unistd.h>

#include <cstdio>
#include <string>

namespace velmora::testing {

class CapturedFd {
 public:
  // `stream` is stdout or stderr; `fd` its descriptor (1 or 2).
  CapturedFd(std::FILE* stream, int fd) : stream_(stream), fd_(fd), file_(std::tmpfile()), saved_(::dup(fd)) {
    std::fflush(stream_);
    ::dup2(::fileno(file_), fd_);
  }
  ~CapturedFd() {
    std::fflush(stream_);
    ::dup2(saved_, fd_);
    ::close(saved_);
    std::fclose(file_);
  }
  CapturedFd(const CapturedFd&) = delete;
  CapturedFd& operator=(const CapturedFd&) = delete;

  // Everything written to the stream so far.
  std::string Take() {
    std::fflush(stream_);
    std::string text;
    std::rewind(file_);
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, file_)) > 0;) text.append(buf, n);
    return text;
  }

 private:
  std::FILE* stream_;
  int fd_;
  std::FILE* file_;
  int saved_;
};

}  // namespace velmora::testing

#endif  // VELMORA_TESTS_SUPPORT_CAPTURED_FD_H_
