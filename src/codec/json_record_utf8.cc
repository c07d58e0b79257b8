/*
 * Decodes UTF-8 one character at a time, checking the lead byte and then a narrowed range for the
 * second byte, and uses that decoder to rebuild a string in which each byte that does not start a
 * valid sequence becomes the three-byte U+FFFD. An invalid result always advances by one byte, so
 * the bytes after a bad lead are tried again as leads of their own.
 */
#include "codec/json_record_utf8.h"

namespace velmora::codec::json_internal {
namespace {

constexpr Rune kInvalid = {0xfffd, 1, false};

bool InRange(unsigned char c, unsigned char lo, unsigned char hi) { return c >= lo && c <= hi; }

}  // namespace

Rune DecodeRune(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[at + k]); };
  const std::size_t left = text.size() - at;
  const unsigned char b0 = byte(0);
  if (b0 < 0x80) return {b0, 1, true};
  std::size_t size;
  unsigned char lo = 0x80;
  unsigned char hi = 0xbf;
  char32_t value;
  if (InRange(b0, 0xc2, 0xdf)) {
    size = 2;
    value = b0 & 0x1f;
  } else if (InRange(b0, 0xe0, 0xef)) {
    size = 3;
    value = b0 & 0x0f;
    if (b0 == 0xe0) lo = 0xa0;  // no overlong forms
    if (b0 == 0xed) hi = 0x9f;  // no surrogates
  } else if (InRange(b0, 0xf0, 0xf4)) {
    size = 4;
    value = b0 & 0x07;
    if (b0 == 0xf0) lo = 0x90;  // no overlong forms
    if (b0 == 0xf4) hi = 0x8f;  // nothing beyond U+10FFFF
  } else {
    return kInvalid;
  }
  // The length check comes before any continuation byte is read, and the second byte must fall in
  // the narrowed range; for example E0 80 80 fails here because 80 is below A0, and it yields one
  // replacement byte.
  if (left < size || !InRange(byte(1), lo, hi)) return kInvalid;
  value = value << 6 | (byte(1) & 0x3f);
  for (std::size_t k = 2; k < size; ++k) {
    if (!InRange(byte(k), 0x80, 0xbf)) return kInvalid;
    value = value << 6 | (byte(k) & 0x3f);
  }
  return {value, size, true};
}

std::string ReplaceInvalidUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    Rune r = DecodeRune(text, i);
    if (r.valid) {
      out.append(text.substr(i, r.size));
    } else {
      out += "\xef\xbf\xbd";
    }
    i += r.size;
  }
  return out;
}

}  // namespace velmora::codec::json_internal
