// The text of a Windows console's input as UTF-8, for standard_input_win32.cc.
// A console hands out what was typed as UTF-16 (ReadConsoleW), a line, or
// as much of one as fits, per read; so a character outside the basic plane
// can be split between two reads.
#ifndef VELMORA_PLATFORM_CONSOLE_INPUT_WIN32_H_
#define VELMORA_PLATFORM_CONSOLE_INPUT_WIN32_H_

#include <optional>
#include <string>
#include <string_view>

namespace velmora::platform {

// Not safe for concurrent use.
class ConsoleDecoder {
 public:
  // The UTF-8 of one read's `units`; a first half of a surrogate pair at
  // the end waits for the next read. nullopt when the read begins a line
  // with Ctrl-Z: at a console that is the end of the input.
  std::optional<std::string> Decode(std::wstring_view units);

 private:
  std::wstring carry_;     // a first half of a surrogate pair that ended the last read
  bool line_start_ = true;  // the last read ended its line
};

}  // namespace velmora::platform

#endif  // VELMORA_PLATFORM_CONSOLE_INPUT_WIN32_H_
