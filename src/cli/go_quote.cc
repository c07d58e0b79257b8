/*
 * Quotes words for error messages. QuoteString walks the text one UTF-8 character at a time with
 * DecodeRune, writes each undecodable byte as \x and two hex digits, and passes every decoded code
 * point to AppendEscaped. AppendEscaped copies printing characters back as UTF-8 and escapes the
 * rest. QuoteByte passes a single byte straight to AppendEscaped as a code point. BackquoteList
 * uses CanBackquote to choose, word by word, between the raw word in back-quotes and QuoteString.
 */
#include "cli/go_quote.h"

#include <cstdint>

namespace velmora::cli {
namespace {

constexpr char kHex[] = "0123456789abcdef";

// Decodes one UTF-8 character at the start of `s`. Invalid or truncated
// sequences, overlong forms and surrogates give width 1 and ok = false.
struct Decoded {
  char32_t rune;
  std::size_t width;
  bool ok;
};

// s must not be empty, because byte(0) is read without a check. The lead byte fixes the width, and
// each continuation byte must have top bits 10 and adds six bits. min rejects overlong forms: E0
// 80 80 builds 0, which is below 0x800, so it fails.
Decoded DecodeRune(std::string_view s) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char b0 = byte(0);
  if (b0 < 0x80) return {b0, 1, true};
  std::size_t width = 0;
  char32_t r = 0;
  char32_t min = 0;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    width = 2, r = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    width = 3, r = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    width = 4, r = b0 & 0x07, min = 0x10000;
  } else {
    return {0xFFFD, 1, false};
  }
  // A failed sequence consumes only its lead byte, so the bytes after it are decoded again on
  // their own.
  if (s.size() < width) return {0xFFFD, 1, false};
  for (std::size_t i = 1; i < width; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return {0xFFFD, 1, false};
    r = (r << 6) | (byte(i) & 0x3F);
  }
  if (r < min || r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) return {0xFFFD, 1, false};
  return {r, width, true};
}

// Whether a code point prints. Letters, marks, numbers, punctuation,
// symbols and the ASCII space do; controls, format characters, other
// separators, private use and non-characters do not. Unassigned code points
// are taken as printing.
bool IsPrint(char32_t r) {
  if (r < 0x80) return r >= 0x20 && r != 0x7F;
  if (r <= 0xA0 || r == 0xAD) return false;
  if ((r >= 0x600 && r <= 0x605) || r == 0x61C || r == 0x6DD || r == 0x70F) return false;
  if (r == 0x890 || r == 0x891 || r == 0x8E2 || r == 0x1680 || r == 0x180E) return false;
  if ((r >= 0x2000 && r <= 0x200F) || (r >= 0x2028 && r <= 0x202F)) return false;
  if ((r >= 0x205F && r <= 0x2064) || (r >= 0x2066 && r <= 0x206F) || r == 0x3000) return false;
  if ((r >= 0xD800 && r <= 0xF8FF) || (r >= 0xFDD0 && r <= 0xFDEF)) return false;
  if (r == 0xFEFF || (r >= 0xFFF9 && r <= 0xFFFB)) return false;
  // Matches every code point whose low 16 bits are FFFE or FFFF, in any plane.
  if ((r & 0xFFFE) == 0xFFFE) return false;
  if (r == 0x110BD || r == 0x110CD || (r >= 0x13430 && r <= 0x1343F)) return false;
  if ((r >= 0x1BCA0 && r <= 0x1BCA3) || (r >= 0x1D173 && r <= 0x1D17A)) return false;
  if (r == 0xE0001 || (r >= 0xE0020 && r <= 0xE007F) || r >= 0xF0000) return false;
  return true;
}

void AppendUtf8(std::string& out, char32_t r) {
  if (r < 0x80) {
    out += static_cast<char>(r);
  } else if (r < 0x800) {
    out += static_cast<char>(0xC0 | (r >> 6));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else if (r < 0x10000) {
    out += static_cast<char>(0xE0 | (r >> 12));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (r >> 18));
    out += static_cast<char>(0x80 | ((r >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  }
}

void AppendHex(std::string& out, char32_t r, int digits) {
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += kHex[(r >> shift) & 0xF];
}

// The quote and the backslash are tested before printing, so a printing quote still gets a
// backslash; the other quote mark is left bare.
void AppendEscaped(std::string& out, char32_t r, char quote) {
  if (r == static_cast<char32_t>(quote) || r == '\\') {
    out += '\\';
    out += static_cast<char>(r);
    return;
  }
  if (IsPrint(r)) {
    AppendUtf8(out, r);
    return;
  }
  switch (r) {
    case '\a': out += "\\a"; return;
    case '\b': out += "\\b"; return;
    case '\f': out += "\\f"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    case '\v': out += "\\v"; return;
    default: break;
  }
  if (r < 0x20 || r == 0x7F) {
    out += "\\x";
    AppendHex(out, r, 2);
  } else if (r < 0x10000) {
    out += "\\u";
    AppendHex(out, r, 4);
  } else {
    out += "\\U";
    AppendHex(out, r, 8);
  }
}

// Every byte must decode. Multi-byte characters pass unless they are the byte-order mark, and
// single bytes fail for controls other than tab, the back-quote and 0x7F. The empty word passes.
bool CanBackquote(std::string_view s) {
  while (!s.empty()) {
    Decoded d = DecodeRune(s);
    s.remove_prefix(d.width);
    if (!d.ok) return false;
    if (d.width > 1) {
      if (d.rune == 0xFEFF) return false;
      continue;
    }
    if ((d.rune < ' ' && d.rune != '\t') || d.rune == '`' || d.rune == 0x7F) return false;
  }
  return true;
}

}  // namespace

std::string QuoteString(std::string_view text) {
  std::string out = "\"";
  while (!text.empty()) {
    Decoded d = DecodeRune(text);
    if (!d.ok) {
      // An undecodable byte is escaped alone and the walk advances one byte, so a valid character
      // after it still prints as it is.
      auto b = static_cast<unsigned char>(text[0]);
      out += "\\x";
      out += kHex[b >> 4];
      out += kHex[b & 0xF];
    } else {
      AppendEscaped(out, d.rune, '"');
    }
    text.remove_prefix(d.width);
  }
  out += '"';
  return out;
}

std::string QuoteByte(unsigned char byte) {
  std::string out = "'";
  AppendEscaped(out, byte, '\'');
  out += '\'';
  return out;
}

std::string BackquoteList(const std::vector<std::string>& words) {
  std::string out = "[";
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0) out += ' ';
    out += CanBackquote(words[i]) ? "`" + words[i] + "`" : QuoteString(words[i]);
  }
  out += ']';
  return out;
}

}  // namespace velmora::cli
