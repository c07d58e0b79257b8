/*
 * Encodes standard padded base64 and decodes it one four-character quantum at a time, skipping CR
 * and LF wherever they fall. DecodeQuantum does all the checking: it collects up to four 6-bit
 * values from the decode map and handles padding and whatever follows it. It turns each fault into
 * an error carrying a byte offset. Base64Decode calls it repeatedly until the input is used up.
 */
#include "codec/base64.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace velmora::codec {
namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint8_t kInvalid = 0xff;

// Every byte maps to kInvalid except the 64 alphabet letters, which map to their index; the table
// is built at compile time.
constexpr std::array<std::uint8_t, 256> MakeDecodeMap() {
  std::array<std::uint8_t, 256> map{};
  for (auto& v : map) v = kInvalid;
  for (std::size_t i = 0; i < kAlphabet.size(); ++i) {
    map[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::uint8_t>(i);
  }
  return map;
}

constexpr std::array<std::uint8_t, 256> kDecodeMap = MakeDecodeMap();

bool IsLineBreak(char c) { return c == '\n' || c == '\r'; }

base::Error Corrupt(std::size_t offset) {
  return base::Error("illegal base64 data at input byte " + std::to_string(offset));
}

// Decodes the quantum of up to four characters that starts at `*si`,
// appending its bytes to `out` and advancing `*si`. The offsets reported on
// failure are those of Go's decoder, so a user sees the same number.
base::Status DecodeQuantum(std::string_view src, std::size_t* si, std::string* out) {
  std::uint8_t dbuf[4] = {0, 0, 0, 0};
  std::size_t dlen = 4;
  std::size_t& i = *si;
  bool trailing = false;
  std::size_t trailing_at = 0;
  // j counts alphabet characters only, so line breaks between them do not fill the quantum.
  for (std::size_t j = 0; j < 4;) {
    if (i == src.size()) {
      // Nothing but line breaks remained after the last quantum, which is accepted.
      if (j == 0) return base::OkStatus();
      // The reported offset is the current position less the characters read; for "ab\nc", i = 4
      // and j = 3, so the offset is 1.
      return Corrupt(i - j);  // incomplete quantum without padding
    }
    const char in = src[i];
    ++i;
    const std::uint8_t value = kDecodeMap[static_cast<unsigned char>(in)];
    if (value != kInvalid) {
      dbuf[j++] = value;
      continue;
    }
    if (IsLineBreak(in)) continue;
    if (in != '=') return Corrupt(i - 1);
    // Padding: it may only close a quantum of two or three characters.
    if (j < 2) return Corrupt(i - 1);
    // After two characters only one byte remains, so "==" is required; "YQ=" runs out and reports
    // its length, 3, while "ab=c" reports 2.
    if (j == 2) {  // a second "=" must follow
      while (i < src.size() && IsLineBreak(src[i])) ++i;
      if (i == src.size()) return Corrupt(src.size());
      if (src[i] != '=') return Corrupt(i - 1);
      ++i;
    }
    while (i < src.size() && IsLineBreak(src[i])) ++i;
    if (i < src.size()) {
      trailing = true;
      trailing_at = i;
    }
    // A quantum closed by padding yields j - 1 bytes, so 2 characters give 1 byte and 3 give 2; a
    // full quantum leaves dlen at 4 and gives 3.
    dlen = j;
    break;
  }
  const std::uint32_t val = static_cast<std::uint32_t>(dbuf[0]) << 18 |
                            static_cast<std::uint32_t>(dbuf[1]) << 12 |
                            static_cast<std::uint32_t>(dbuf[2]) << 6 | dbuf[3];
  const char bytes[3] = {static_cast<char>(val >> 16), static_cast<char>(val >> 8),
                         static_cast<char>(val)};
  // The bytes are appended even when trailing data follows, but the error makes Base64Decode
  // discard the whole result.
  out->append(bytes, dlen - 1);
  if (trailing) return Corrupt(trailing_at);
  return base::OkStatus();
}

}  // namespace

std::string Base64Encode(std::string_view data) {
  std::string out;
  out.reserve((data.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= data.size(); i += 3) {
    const std::uint32_t v = static_cast<std::uint32_t>(static_cast<unsigned char>(data[i])) << 16 |
                            static_cast<std::uint32_t>(static_cast<unsigned char>(data[i + 1])) << 8 |
                            static_cast<unsigned char>(data[i + 2]);
    out += kAlphabet[v >> 18 & 0x3f];
    out += kAlphabet[v >> 12 & 0x3f];
    out += kAlphabet[v >> 6 & 0x3f];
    out += kAlphabet[v & 0x3f];
  }
  const std::size_t rest = data.size() - i;
  if (rest > 0) {
    std::uint32_t v = static_cast<std::uint32_t>(static_cast<unsigned char>(data[i])) << 16;
    if (rest == 2) v |= static_cast<std::uint32_t>(static_cast<unsigned char>(data[i + 1])) << 8;
    out += kAlphabet[v >> 18 & 0x3f];
    out += kAlphabet[v >> 12 & 0x3f];
    // One leftover byte gives two letters and "==", two give three letters and "=": "f" becomes
    // "Zg==" and "fo" becomes "Zm8=".
    out += rest == 2 ? kAlphabet[v >> 6 & 0x3f] : '=';
    out += '=';
  }
  return out;
}

base::Result<std::string> Base64Decode(std::string_view text) {
  std::string out;
  out.reserve(text.size() / 4 * 3);
  std::size_t si = 0;
  while (si < text.size()) {
    base::Status status = DecodeQuantum(text, &si, &out);
    if (!status.ok()) return status.error();
  }
  return out;
}

}  // namespace velmora::codec
