/*
 * Converts bytes to and from lower-case, unpadded base32 by streaming bits through a small buffer.
 * Encoding takes in 8 bits per byte and emits 5 bits per character; decoding does the reverse.
 */
#include "codec/base32.h"

#include <cstdint>

namespace velmora::codec {
namespace {

constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz234567";

int DecodeChar(char c) {
  if (c >= 'a' && c <= 'z') return c - 'a';
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= '2' && c <= '7') return c - '2' + 26;
  return -1;
}

}  // namespace

std::string Base32Encode(std::string_view data) {
  std::string out;
  out.reserve((data.size() * 8 + 4) / 5);
  std::uint32_t buffer = 0;
  int bits = 0;
  for (char c : data) {
    // Only the low `bits` bits matter; older bits fall off the top of the 32-bit buffer or are
    // masked away by & 31.
    buffer = (buffer << 8) | static_cast<unsigned char>(c);
    bits += 8;
    while (bits >= 5) {
      bits -= 5;
      out.push_back(kAlphabet[(buffer >> bits) & 31]);
    }
  }
  // Left-over bits are filled with zeros on the right: "f" (0x66) gives 01100, then 110 shifted to
  // 11000, so "my".
  if (bits > 0) out.push_back(kAlphabet[(buffer << (5 - bits)) & 31]);
  return out;
}

base::Result<std::string> Base32Decode(std::string_view text) {
  // Valid lengths modulo 8 leave 0, 2, 4, 5 or 7 characters in the last group.
  const std::size_t rest = text.size() % 8;
  if (rest == 1 || rest == 3 || rest == 6) return base::Error("invalid base32 data");
  std::string out;
  out.reserve(text.size() * 5 / 8);
  std::uint32_t buffer = 0;
  int bits = 0;
  for (char c : text) {
    const int v = DecodeChar(c);
    if (v < 0) return base::Error("invalid base32 data");
    buffer = (buffer << 5) | static_cast<std::uint32_t>(v);
    bits += 5;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((buffer >> bits) & 0xff));
    }
  }
  // Bits left over after the last full byte must all be zero; "mz" leaves 2 bits holding 1 and
  // fails.
  if ((buffer & ((1u << bits) - 1)) != 0) return base::Error("invalid base32 data");
  return out;
}

}  // namespace velmora::codec
