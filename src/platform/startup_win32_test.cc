// Start-up on Windows: the desktop-shell check and the standard streams as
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

// An answer typed as "token" and Enter arrives as "token\r\n"; the reader
// must see both bytes (the trimming removes them), and a Ctrl-Z byte is
// data, not the end of the input.
TEST(StandardStreamsTest, InputIsReadAsBytes) {
  velmora::testing::ScratchDir dir("velmora-startup-");
  // Standard input lets go of the file before the directory goes, also
  // when a check below fails.
  struct InputBack {
    ~InputBack() { std::freopen("NUL", "r", stdin); }
  } input_back;
  const std::filesystem::path input = dir.path() / "input";
  std::ofstream(input, std::ios::binary) << "vm-token\r\n\x1a still input\r\nno line break";
  ASSERT_NE(std::freopen(base::PathUtf8(input).c_str(), "r", stdin), nullptr);
  SetUpConsole();
  base::LineReader reader(stdin);
  base::Result<std::string> first = reader.ReadLine();
  ASSERT_TRUE(first.ok()) << first.error().message();
  EXPECT_EQ(*first, "vm-token\r\n");
  base::Result<std::string> second = reader.ReadLine();
  ASSERT_TRUE(second.ok()) << second.error().message();
  EXPECT_EQ(*second, "\x1a still input\r\n");
  base::Result<std::string> last = reader.ReadLine();
  ASSERT_FALSE(last.ok());
  EXPECT_EQ(last.error().message(), "EOF");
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
