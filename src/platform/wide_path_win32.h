// UTF-8 text to and from the UTF-16 that the Windows API takes, for the
// Windows files of this folder only.
#ifndef VELMORA_PLATFORM_WIDE_PATH_WIN32_H_
#define VELMORA_PLATFORM_WIDE_PATH_WIN32_H_

#include <string>
#include <string_view>

namespace velmora::platform {

// The UTF-16 form of UTF-8 `text` (invalid bytes become U+FFFD).
std::wstring Widen(std::string_view text);

// The UTF-8 form of UTF-16 `text` (unpaired surrogates become U+FFFD).
std::string Narrow(std::wstring_view text);

// The system's message for a Win32 error code, in lower case at its start
// and without the trailing line break.
std::string WinReason(unsigned long code);

}  // namespace velmora::platform

#endif  // VELMORA_PLATFORM_WIDE_PATH_WIN32_H_
