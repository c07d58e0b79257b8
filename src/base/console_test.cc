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
#include "tests/support/captured_fd.h"

namespace velmora::base {
namespace {

// Standard output into a file while it lives; Take() gives what came.
class CapturedStdout : public velmora::testing::CapturedFd {
 public:
  CapturedStdout() : CapturedFd(stdout, 1) {}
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
