// The status line as the console draws it, with standard error captured in
// a file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include "base/console.h"
#include "base/error_exit.h"
#include "tests/support/captured_fd.h"

namespace velmora::base {
namespace {

// Standard error into a file while it lives; Take() gives what came.
class CapturedStderr : public velmora::testing::CapturedFd {
 public:
  CapturedStderr() : CapturedFd(stderr, 2) {}
};

TEST(StatusLine, ErasedAroundOwnLinesAndWaitsForAnUnfinishedLine) {
  CapturedStderr err;
  SetStatusLine("Packing: 1 files");
  PrintErr("warning\n");
  SetStatusLine("Packing: 2 files");
  PrintErr("prompt: ");         // an unfinished line: the status line waits
  SetStatusLine("Packing: 3 files");
  PrintErr("answer\n");         // drawn again once the line is finished
  ClearStatusLine();
  PrintErr("done\n");
  EXPECT_EQ(err.Take(),
            "\rPacking: 1 files\x1b[K"
            "\r\x1b[Kwarning\n\rPacking: 1 files\x1b[K"
            "\rPacking: 2 files\x1b[K"
            "\r\x1b[Kprompt: "
            "answer\n\rPacking: 3 files\x1b[K"
            "\r\x1b[K"
            "done\n");
}

TEST(StatusLine, ErrorExitErasesItForGood) {
  EXPECT_EXIT(
      {
        SetStatusLine("Uploading: 1/3 parts");
        ErrorExit(Error("boom"));
      },
      ::testing::ExitedWithCode(1), "^\rUploading: 1/3 parts\x1b\\[K\r\x1b\\[KError: boom\n$");
}

// An allocation that fails ends the process as the error exit does, the
// status line erased first.
TEST(StatusLine, OutOfMemoryExitErasesItToo) {
  EXPECT_EXIT(
      {
        SetStatusLine("Uploading: 1/3 parts");
        std::set_new_handler(OutOfMemoryExit);
        volatile std::size_t huge = std::size_t{1} << 62;
        void* p = ::operator new(huge);
        ::operator delete(p);
      },
      ::testing::ExitedWithCode(1), "^\rUploading: 1/3 parts\x1b\\[K\r\x1b\\[KError: out of memory\n$");
}

// Only text for standard output that opens with the failure marker counts,
// also after an unfinished prompt line.
TEST(FailureLine, IsTextForStandardOutputThatStartsWithTheMarker) {
  auto exit_with_status = [] { std::_Exit(FailureLinePrinted() ? 1 : 0); };
  EXPECT_EXIT(
      {
        PrintErr("❌ on standard error\n");
        PrintLine("🌎🔗 not ❌ at the start");
        Print("🔗 Enter a number: ");
        exit_with_status();
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(
      {
        Print("🔗 Enter a number: ");
        PrintLine("❌ Invalid option");
        exit_with_status();
      },
      ::testing::ExitedWithCode(1), "");
  EXPECT_EXIT(
      {
        PrintLine("❌🔗 Unknown provider");
        PrintLine("🌎 Site now live");
        exit_with_status();
      },
      ::testing::ExitedWithCode(1), "");
}

}  // namespace
}  // namespace velmora::base
