#include <windows.h>

#include <algorithm>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/console_input_win32.h"
#include "platform/standard_input.h"
#include "platform/wide_path_win32.h"

namespace velmora::platform {
namespace {

base::Error ReadFailure(DWORD code) { return base::Error("read /dev/stdin: " + WinReason(code)); }

// The console is one for the whole process, and so is what has been read
// from it but not yet handed out. `mu` guards `decoder` and `ready`.
struct ConsoleInput {
  std::mutex mu;
  ConsoleDecoder decoder;
  std::string ready;  // UTF-8 read but not yet handed out
};

ConsoleInput& TheConsoleInput() {
  static ConsoleInput input;
  return input;
}

// With line input on (a console's default), ReadConsoleW returns once Enter
// is pressed. It is taken rather than ReadFile, whose conversion to the
// UTF-8 code page turns every character outside ASCII into a zero byte on
// many consoles.
base::Result<std::size_t> ReadFromConsole(HANDLE console, char* buffer, std::size_t size) {
  ConsoleInput& input = TheConsoleInput();
  std::lock_guard<std::mutex> lock(input.mu);
  while (input.ready.empty()) {
    wchar_t units[1024];
    DWORD got = 0;
    if (!::ReadConsoleW(console, units, static_cast<DWORD>(std::size(units)), &got, nullptr)) {
      return ReadFailure(::GetLastError());
    }
    std::optional<std::string> text = input.decoder.Decode(std::wstring_view(units, got));
    if (!text) return 0;
    input.ready = std::move(*text);
  }
  const std::size_t n = std::min(size, input.ready.size());
  input.ready.copy(buffer, n);
  input.ready.erase(0, n);
  return n;
}

}  // namespace

// ReadFile on a pipe returns what the pipe holds, and on a file what is
// left of it; a pipe whose writer has gone is the end of the input.
base::Result<std::size_t> ReadStandardInput(char* buffer, std::size_t size) {
  HANDLE in = ::GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  if (::GetConsoleMode(in, &mode)) return ReadFromConsole(in, buffer, size);
  DWORD got = 0;
  if (::ReadFile(in, buffer, static_cast<DWORD>(std::min<std::size_t>(size, MAXDWORD)), &got, nullptr)) return got;
  const DWORD code = ::GetLastError();
  if (code == ERROR_BROKEN_PIPE) return 0;
  return ReadFailure(code);
}

}  // namespace velmora::platform
