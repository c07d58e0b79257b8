// Standard input on Windows when it is no console: a pipe gives what it
// holds at once, also while its writer stays, and ends when the writer
// goes; a file gives its bytes as they are, CR LF and Ctrl-Z included.
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/standard_input.h"
#include "tests/support/scratch_dir.h"

namespace velmora::platform {
namespace {

// Makes `handle` the standard input while it lives.
class StdinHandle {
 public:
  explicit StdinHandle(HANDLE handle) : saved_(::GetStdHandle(STD_INPUT_HANDLE)) {
    ::SetStdHandle(STD_INPUT_HANDLE, handle);
  }
  ~StdinHandle() { ::SetStdHandle(STD_INPUT_HANDLE, saved_); }
  StdinHandle(const StdinHandle&) = delete;
  StdinHandle& operator=(const StdinHandle&) = delete;

 private:
  HANDLE saved_;
};

// One read's bytes, or "error: " and its message.
std::string Read() {
  char buffer[4096];
  base::Result<std::size_t> got = ReadStandardInput(buffer, sizeof buffer);
  return got.ok() ? std::string(buffer, *got) : "error: " + got.error().message();
}

void Write(HANDLE pipe, const std::string& bytes) {
  DWORD put = 0;
  ASSERT_TRUE(::WriteFile(pipe, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr));
  ASSERT_EQ(put, bytes.size());
}

TEST(StandardInputTest, APipeGivesWhatItHoldsWhileItsWriterStays) {
  HANDLE reader = nullptr;
  HANDLE writer = nullptr;
  ASSERT_TRUE(::CreatePipe(&reader, &writer, nullptr, 0));
  {
    StdinHandle in(reader);
    Write(writer, "2\r\n");
    EXPECT_EQ(Read(), "2\r\n");
    Write(writer, "public\r\ny\r\n");
    EXPECT_EQ(Read(), "public\r\ny\r\n");
    ::CloseHandle(writer);
    EXPECT_EQ(Read(), "");
  }
  ::CloseHandle(reader);
}

TEST(StandardInputTest, AFileGivesItsBytesAsTheyAre) {
  velmora::testing::ScratchDir dir("velmora-stdin-");
  const std::filesystem::path path = dir.path() / "input";
  const std::string bytes = "vm-token\r\n\x1a still input\r\nno line break";
  std::ofstream(path, std::ios::binary) << bytes;
  HANDLE file = ::CreateFileW(path.wstring().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  {
    StdinHandle in(file);
    EXPECT_EQ(Read(), bytes);
    EXPECT_EQ(Read(), "");
  }
  ::CloseHandle(file);
}

}  // namespace
}  // namespace velmora::platform
