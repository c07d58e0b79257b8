/*
 * Converts bytes to and from base58btc text by repeated base change on a little-endian digit
 * vector. Leading zero bytes are carried separately as leading '1' characters, because the number
 * alone would lose them.
 */
#include "codec/base58.h"

#include <cstdint>
#include <vector>

namespace velmora::codec {
namespace {

constexpr char kAlphabet[] = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";

int DecodeChar(char c) {
  for (int i = 0; i < 58; ++i) {
    if (kAlphabet[i] == c) return i;
  }
  return -1;
}

}  // namespace

std::string Base58Encode(std::string_view data) {
  std::size_t zeros = 0;
  while (zeros < data.size() && data[zeros] == 0) ++zeros;
  // Base-58 digits, least significant first.
  std::vector<std::uint8_t> digits;
  for (std::size_t i = zeros; i < data.size(); ++i) {
    std::uint32_t carry = static_cast<unsigned char>(data[i]);
    // Multiplies the number so far by 256 and adds the byte: each digit takes the carry plus
    // itself shifted left by 8, keeps the remainder mod 58 and passes the quotient on. For 0x61 =
    // 97 this yields digits 39 then 1, printed as "2g".
    for (auto& d : digits) {
      carry += static_cast<std::uint32_t>(d) << 8;
      d = static_cast<std::uint8_t>(carry % 58);
      carry /= 58;
    }
    while (carry > 0) {
      digits.push_back(static_cast<std::uint8_t>(carry % 58));
      carry /= 58;
    }
  }
  // Each leading zero byte becomes one '1', the letter for digit 0.
  std::string out(zeros, '1');
  for (auto it = digits.rbegin(); it != digits.rend(); ++it) out.push_back(kAlphabet[*it]);
  return out;
}

base::Result<std::string> Base58Decode(std::string_view text) {
  std::size_t ones = 0;
  while (ones < text.size() && text[ones] == '1') ++ones;
  // Bytes, least significant first.
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = ones; i < text.size(); ++i) {
    const int v = DecodeChar(text[i]);
    if (v < 0) return base::Error("invalid base58 data");
    std::uint32_t carry = static_cast<std::uint32_t>(v);
    // The mirror of the encoder: it multiplies the bytes by 58 and adds the digit, carrying in
    // base 256.
    for (auto& b : bytes) {
      carry += static_cast<std::uint32_t>(b) * 58;
      b = static_cast<std::uint8_t>(carry & 0xff);
      carry >>= 8;
    }
    while (carry > 0) {
      bytes.push_back(static_cast<std::uint8_t>(carry & 0xff));
      carry >>= 8;
    }
  }
  // Each leading '1' is restored as a zero byte before the rest of the bytes, which are written
  // big-endian.
  std::string out(ones, '\0');
  for (auto it = bytes.rbegin(); it != bytes.rend(); ++it) out.push_back(static_cast<char>(*it));
  return out;
}

}  // namespace velmora::codec
