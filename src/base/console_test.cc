// What a command's lines become when its standard output carries a result
// for a script: the lines on standard error, the result alone on standard
// output, the failure lines kept for the result, and the error exit's last
// words. Each case runs in a child process: the console's state is the
// process's.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/console.h"
#include "base/error_exit.h"

namespace velmora::base {
namespace {

// Standard output into a file while it lives; Take() gives what came.
class CapturedStdout {
 public:
  CapturedStdout() : file_(std::tmpfile()), saved_(::dup(1)) {
    std::fflush(stdout);
    ::dup2(::fileno(file_), 1);
  }
  ~CapturedStdout() {
    std::fflush(stdout);
    ::dup2(saved_, 1);
    ::close(saved_);
    std::fclose(file_);
  }
  std::string Take() {
    std::fflush(stdout);
    std::string text;
    std::rewind(file_);
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, file_)) > 0;) text.append(buf, n);
    return text;
  }

 private:
  std::FILE* file_;
  int saved_;
};

// Prints as a command under --json would; whether standard output got the
// result alone and the failure lines were kept.
bool PrintWithTheResultAlone() {
  CapturedStdout out;
  LinesToStandardError();
  PrintLine("🚚 Packing data...");
  PrintLine("❌ An error occurred uploading the data");
  PrintLine("❌🔗 Failed to update DNSLink");
  PrintResult("{\"status\":\"failed\"}\n");
  const std::vector<std::string> failures = {"An error occurred uploading the data", "Failed to update DNSLink"};
  return out.Take() == "{\"status\":\"failed\"}\n" && FailureLinePrinted() && FailureLines() == failures;
}

TEST(Console, LinesGoToStandardErrorWhileTheResultKeepsStandardOutput) {
  EXPECT_EXIT(std::_Exit(PrintWithTheResultAlone() ? 0 : 2),
      ::testing::ExitedWithCode(0),
      "^🚚 Packing data...\n❌ An error occurred uploading the data\n❌🔗 Failed to update DNSLink\n$");
}

TEST(Console, MarkFailureFailsWithoutALine) {
  EXPECT_EXIT(
      {
        if (FailureLinePrinted()) std::_Exit(2);
        MarkFailure();
        std::_Exit(FailureLinePrinted() && FailureLines().empty() ? 0 : 2);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(Console, TheErrorExitSaysItsLastWordsAfterItsLine) {
  EXPECT_EXIT(
      {
        OnErrorExit([](const Error& error) { PrintErr("last words: " + error.message() + "\n"); });
        ErrorExit(Error("boom"));
      },
      ::testing::ExitedWithCode(1), "^Error: boom\nlast words: boom\n$");
}

}  // namespace
}  // namespace velmora::base
