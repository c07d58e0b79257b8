/*
 * Small text helpers that work on bytes. They trim UTF-8 white space from both ends, parse base-10
 * int64 strictly, fold and lower ASCII case only, strip one line break or trailing slashes, and
 * escape control bytes. SpaceAt recognises one white-space character by its exact byte sequence.
 * SpaceBefore reuses SpaceAt so TrimSpace can walk backwards from the end.
 */
#include "base/text.h"

#include <limits>

namespace velmora::base {
namespace {

char LowerAsciiChar(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Length of the white-space character starting at text[i], or 0.
std::size_t SpaceAt(std::string_view text, std::size_t i) {
  unsigned char c = static_cast<unsigned char>(text[i]);
  // Bytes 9 to 13 are tab, LF, VT, FF and CR.
  if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
  // Reads past the end as 0, so a multi-byte sequence cut short by the end of the text matches
  // nothing.
  auto at = [&](std::size_t k) {
    return i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0;
  };
  if (c == 0xC2 && (at(1) == 0x85 || at(1) == 0xA0)) return 2;  // NEL, NBSP
  if (c == 0xE1 && at(1) == 0x9A && at(2) == 0x80) return 3;     // U+1680
  if (c == 0xE2 && at(1) == 0x80) {
    unsigned char d = at(2);
    // These are U+2000 to U+200A, the line and paragraph separators U+2028 and U+2029, and U+202F.
    if ((d >= 0x80 && d <= 0x8A) || d == 0xA8 || d == 0xA9 || d == 0xAF) return 3;
  }
  if (c == 0xE2 && at(1) == 0x81 && at(2) == 0x9F) return 3;     // U+205F
  if (c == 0xE3 && at(1) == 0x80 && at(2) == 0x80) return 3;     // U+3000
  return 0;
}

// Length of a white-space character ending just before text[end], or 0.
std::size_t SpaceBefore(std::string_view text, std::size_t end) {
  // The match must be exactly `len` bytes. For text ending in E3 80 80, lengths 1 and 2 start on
  // continuation bytes and fail, and length 3 matches.
  for (std::size_t len = 1; len <= 3 && len <= end; ++len) {
    if (SpaceAt(text, end - len) == len) return len;
  }
  return 0;
}

}  // namespace

std::string_view TrimSpace(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t n = SpaceAt(text, begin);
    if (n == 0) break;
    begin += n;
  }
  std::size_t end = text.size();
  // Stops at `begin`, so text made only of space yields an empty view rather than overlapping
  // ranges.
  while (end > begin) {
    std::size_t n = SpaceBefore(text, end);
    if (n == 0) break;
    end -= n;
  }
  return text.substr(begin, end - begin);
}

std::optional<std::int64_t> ParseInt(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  // Accumulate as a negative number so that the minimum value fits.
  std::int64_t value = 0;
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    int digit = c - '0';
    // value * 10 - digit must stay at or above kMin, and integer division truncates toward zero.
    // With value -922337203685477580: digit 8 passes and reaches kMin, while digit 9 fails, since
    // (kMin + 9) / 10 is -922337203685477579.
    if (value < (kMin + digit) / 10) return std::nullopt;
    value = value * 10 - digit;
  }
  if (negative) return value;
  // +9223372036854775808 reaches kMin as a negative but has no positive form.
  if (value == kMin) return std::nullopt;
  return -value;
}

std::string_view WithoutLineBreak(std::string_view line) {
  // CRLF is tested first so both bytes go. A lone "\r", or "\n\r", stays as it is.
  if (line.ends_with("\r\n")) return line.substr(0, line.size() - 2);
  if (line.ends_with('\n')) return line.substr(0, line.size() - 1);
  return line;
}

std::string LowerAscii(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = LowerAsciiChar(c);
  return lower;
}

std::string_view WithoutTrailingSlashes(std::string_view url) {
  while (url.size() > 1 && url.back() == '/') url.remove_suffix(1);
  return url;
}

bool EqualFoldAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (LowerAsciiChar(a[i]) != LowerAsciiChar(b[i])) return false;
  }
  return true;
}

std::string EscapeControls(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    // Bytes from 0x80 up pass, so multi-byte UTF-8 letters stay readable.
    if (u >= 0x20 && u != 0x7f) {
      out.push_back(c);
      continue;
    }
    out += "\\x";
    // High nibble then low nibble in lower case: ESC (0x1b) becomes the four characters \x1b.
    out.push_back(kHex[u >> 4]);
    out.push_back(kHex[u & 0xf]);
  }
  return out;
}

}  // namespace velmora::base
