#include "platform/terminal.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include <gtest/gtest.h>

#include "base/slash_path.h"
#include "tests/support/scratch_dir.h"

namespace velmora::platform {
namespace {

// Standard error sent to a file gets no progress line: its control
// sequences would end up in the file. The child sends its own standard
// error away, and removes its directory before it ends (a child that runs
// the program again made a directory of its own).
TEST(TerminalTest, AFileIsNoTerminal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  velmora::testing::ScratchDir dir("velmora-terminal-");
  const std::string file = base::PathUtf8(dir.path() / "stderr");
  EXPECT_EXIT(
      {
        if (std::freopen(file.c_str(), "w", stderr) == nullptr) std::_Exit(2);
        const int columns = StderrTerminalColumns();
        std::fclose(stderr);
        std::error_code ec;
        std::filesystem::remove_all(dir.path(), ec);
        std::_Exit(columns == 0 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace velmora::platform
