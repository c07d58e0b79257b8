/*
 * Converts UTF-8 text to UTF-16 and back against a table of exact pairs, checks that broken input
 * in either form becomes U+FFFD, and checks that WinReason maps Win32 codes to short lower-case
 * reasons. Other codes must keep the system's own text, trimmed and lower-cased at its start, and
 * a code with no text must fall back to a fixed form. Each case converts both ways and must match
 * exactly.
 */
#include "platform/wide_path_win32.h"

#include <windows.h>

#include <string>

#include <gtest/gtest.h>

namespace velmora::platform {
namespace {

TEST(WidePathTest, Utf8AndUtf16RoundTrip) {
  struct Case {
    std::string utf8;
    std::wstring utf16;
  };
  const Case cases[] = {
      {"", L""},
      {"plain/name.txt", L"plain/name.txt"},
      {"D:\\Users\\user/.velmora", L"D:\\Users\\user/.velmora"},
      {"caf\xc3\xa9", L"caf\u00e9"},
      {"\xe5\x90\x8d\xe5\x89\x8d", L"\u540d\u524d"},
      {"\xf0\x9f\x98\x80", std::wstring{wchar_t(0xd83d), wchar_t(0xde00)}},  // one surrogate pair
      {std::string("a\0b", 3), std::wstring(L"a\0b", 3)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Widen(c.utf8), c.utf16) << c.utf8;
    EXPECT_EQ(Narrow(c.utf16), c.utf8) << c.utf8;
  }
}

TEST(WidePathTest, BrokenTextBecomesReplacementCharacters) {
  // The literal is split so that the "b" is not read as a third hex digit of the "\xff" escape.
  EXPECT_EQ(Widen("a\xff" "b"), L"a\ufffd" L"b");
  // 0xd800 is a high surrogate with no low one after it; it must come out as the UTF-8 form of
  // U+FFFD between the two letters.
  EXPECT_EQ(Narrow(std::wstring{L'a', wchar_t(0xd800), L'b'}), "a\xef\xbf\xbd" "b");
}

TEST(WidePathTest, ReasonsReadAsOnOtherSystems) {
  struct Case {
    unsigned long code;
    const char* reason;
  };
  // Several codes share one reason: file-not-found and path-not-found both read "no such file or
  // directory".
  const Case cases[] = {
      {ERROR_FILE_NOT_FOUND, "no such file or directory"},
      {ERROR_PATH_NOT_FOUND, "no such file or directory"},
      {ERROR_ACCESS_DENIED, "permission denied"},
      {ERROR_FILE_EXISTS, "file exists"},
      {ERROR_ALREADY_EXISTS, "file exists"},
      {ERROR_DIRECTORY, "not a directory"},
  };
  for (const Case& c : cases) EXPECT_EQ(WinReason(c.code), c.reason) << c.code;

  // Other codes take the system's own text, lower case at its start and
  // without the closing full stop and line break.
  const std::string sharing = WinReason(ERROR_SHARING_VIOLATION);
  ASSERT_FALSE(sharing.empty());
  // Only the first character is checked, and only against ASCII capitals.
  EXPECT_FALSE(sharing[0] >= 'A' && sharing[0] <= 'Z') << sharing;
  EXPECT_EQ(sharing.find_first_of("\r\n"), std::string::npos) << sharing;
  EXPECT_NE(sharing.back(), '.') << sharing;

  // A code the system has no message for is expected to come back as "windows error " and the code
  // in decimal.
  EXPECT_EQ(WinReason(0x2fffffffu), "windows error " + std::to_string(0x2fffffffu));
}

}  // namespace
}  // namespace velmora::platform
