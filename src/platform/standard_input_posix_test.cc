// Standard input on POSIX systems: what a pipe holds comes at once, also
// while its writer stays, and neither a signal nor a descriptor left
// non-blocking ends the input.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/standard_input.h"

namespace velmora::platform {
namespace {

// Puts the read end of a fresh pipe in place of standard input while it
// lives; the test writes to the other end.
class PipeAsStdin {
 public:
  PipeAsStdin() : saved_(::dup(STDIN_FILENO)) {
    int fds[2];
    if (::pipe(fds) != 0) {
      ADD_FAILURE() << "pipe failed";
      return;
    }
    ::dup2(fds[0], STDIN_FILENO);
    ::close(fds[0]);
    writer_ = fds[1];
  }
  ~PipeAsStdin() {
    CloseWriter();
    ::dup2(saved_, STDIN_FILENO);
    ::close(saved_);
  }
  PipeAsStdin(const PipeAsStdin&) = delete;
  PipeAsStdin& operator=(const PipeAsStdin&) = delete;

  void Write(const std::string& bytes) {
    if (::write(writer_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) ADD_FAILURE() << "write";
  }
  void CloseWriter() {
    if (writer_ >= 0) ::close(writer_);
    writer_ = -1;
  }

 private:
  int saved_;
  int writer_ = -1;
};

// One read's bytes, or "error: " and its message.
std::string Read() {
  char buffer[4096];
  base::Result<std::size_t> got = ReadStandardInput(buffer, sizeof buffer);
  return got.ok() ? std::string(buffer, *got) : "error: " + got.error().message();
}

TEST(StandardInputTest, APipeGivesWhatItHoldsWhileItsWriterStays) {
  PipeAsStdin in;
  in.Write("2\n");
  EXPECT_EQ(Read(), "2\n");
  in.Write("public\ny\n");
  EXPECT_EQ(Read(), "public\ny\n");
  in.CloseWriter();
  EXPECT_EQ(Read(), "");
}

// The bytes come only after signals have interrupted the waiting read: a
// handler installed without SA_RESTART, as a library might install one.
TEST(StandardInputTest, WaitsThroughSignalsAndOnANonBlockingDescriptor) {
  struct sigaction quiet {};
  struct sigaction saved {};
  quiet.sa_handler = [](int) {};
  ::sigemptyset(&quiet.sa_mask);
  quiet.sa_flags = 0;
  ::sigaction(SIGUSR1, &quiet, &saved);
  for (const bool nonblocking : {false, true}) {
    PipeAsStdin in;
    if (nonblocking) ::fcntl(STDIN_FILENO, F_SETFL, ::fcntl(STDIN_FILENO, F_GETFL) | O_NONBLOCK);
    const pthread_t reader = ::pthread_self();
    std::thread writer([&in, reader] {
      for (int i = 0; i < 3; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ::pthread_kill(reader, SIGUSR1);
      }
      in.Write("late\n");
    });
    EXPECT_EQ(Read(), "late\n") << (nonblocking ? "non-blocking" : "blocking");
    writer.join();
  }
  ::sigaction(SIGUSR1, &saved, nullptr);
}

TEST(StandardInputTest, AClosedStandardInputIsAReadFailure) {
  const int saved = ::dup(STDIN_FILENO);
  ::close(STDIN_FILENO);
  const std::string got = Read();
  ::dup2(saved, STDIN_FILENO);
  ::close(saved);
  EXPECT_EQ(got, "error: read /dev/stdin: bad file descriptor");
}

}  // namespace
}  // namespace velmora::platform
