// Start-up on Windows: the desktop-shell check and the output streams as
// bytes.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "base/console.h"
#include "base/slash_path.h"
#include "platform/desktop_shell_win32.h"
#include "platform/startup.h"
#include "platform/wide_path_win32.h"
#include "tests/support/scoped_env.h"
#include "tests/support/scratch_dir.h"

namespace velmora::platform {
namespace {

TEST(DesktopShellTest, OnlyExplorerExeExactlyIsTheShell) {
  struct Case {
    const wchar_t* parent;
    bool shell;
  };
  const Case cases[] = {
      {L"explorer.exe", true},  {L"Explorer.exe", false}, {L"EXPLORER.EXE", false},
      {L"explorer.exe ", false}, {L"explorer", false},     {L"C:\\Windows\\explorer.exe", false},
      {L"cmd.exe", false},      {L"powershell.exe", false}, {L"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsDesktopShell(c.parent), c.shell) << Narrow(c.parent);
  }
}

std::wstring OwnExeName() {
  wchar_t buffer[MAX_PATH];
  const DWORD n = ::GetModuleFileNameW(nullptr, buffer, MAX_PATH);
  return std::filesystem::path(std::wstring(buffer, n)).filename().wstring();
}

// A death test's child is started by this test program, so its parent is
// this program, not the shell, and the check lets it go on.
TEST(DesktopShellTest, AChildOfAConsoleProgramFindsItsParentAndGoesOn) {
  const std::wstring self = OwnExeName();
  ASSERT_FALSE(self.empty());
  EXPECT_EXIT(
      {
        if (ParentExeName() != self) std::_Exit(2);
        ExitIfStartedFromDesktop();
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "^$");
}

std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Output lines end in "\n" alone, also when standard output is a file or a
// pipe. The child writes into a file of the parent's scratch directory,
// which it finds through the environment.
constexpr char kOutputVar[] = "VELMORA_STARTUP_TEST_OUTPUT";

TEST(StandardStreamsTest, OutputIsWrittenAsBytes) {
  // A death test's child runs this body again up to the death test: it
  // takes the parent's file rather than making its own.
  std::optional<velmora::testing::ScratchDir> dir;
  std::optional<velmora::testing::ScopedEnv> output;
  if (!velmora::testing::GetEnvValue(kOutputVar)) {
    dir.emplace("velmora-startup-");
    output.emplace(kOutputVar, base::PathUtf8(dir->path() / "output"));
  }
  const std::string path = velmora::testing::GetEnvValue(kOutputVar).value_or("");
  EXPECT_EXIT(
      {
        if (std::freopen(path.c_str(), "w", stdout) == nullptr) std::_Exit(2);
        SetUpConsole();
        base::PrintLine("🚚 Packing data...");
        base::Print("a\nb\r\n");
        base::FlushAll();
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(ReadAll(base::Utf8Path(path)), "🚚 Packing data...\na\nb\r\n");
}

}  // namespace
}  // namespace velmora::platform
