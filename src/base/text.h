// Small text helpers with the exact rules the commands rely on.
#ifndef VELMORA_BASE_TEXT_H_
#define VELMORA_BASE_TEXT_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::base {

// Removes leading and trailing Unicode white space (ASCII blanks, tab, CR, LF,
// VT, FF, NEL, NBSP and the Unicode space separators) from UTF-8 text.
std::string_view TrimSpace(std::string_view text);

// Whether `a` and `b` are equal but for the case of ASCII letters (header
// names, month names).
bool EqualFoldAscii(std::string_view a, std::string_view b);

// Parses a signed base-10 64-bit integer: an optional "+" or "-", then one or
// more ASCII digits and nothing else. Out of range or malformed: nullopt.
std::optional<std::int64_t> ParseInt(std::string_view text);

// `line` without its line break: a final "\n" or "\r\n" (as Enter gives it
// on Windows).
std::string_view WithoutLineBreak(std::string_view line);

// `text` with the ASCII letters in lower case; every other byte as it is.
std::string LowerAscii(std::string_view text);

// A base address with its trailing "/"s taken off, so that paths can be
// added to it ("https://h/api/" gives "https://h/api"); a lone "/" stays.
std::string_view WithoutTrailingSlashes(std::string_view url);

// `text` fit to be shown on a terminal: each control byte (below 0x20, and
// 0x7f) written as \xNN, so that a name or a peer's message can neither
// break a line nor move the cursor. Other bytes pass as they are.
std::string EscapeControls(std::string_view text);

}  // namespace velmora::base

#endif  // VELMORA_BASE_TEXT_H_
