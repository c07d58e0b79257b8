#include "gateway/cid_label.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "codec/base32.h"

namespace velmora::gateway {
namespace {

struct Base {
  char prefix;
  std::string_view alphabet;
  int bits;  // per character for RFC 4648 style bases; 0: a big number in that radix
};

constexpr Base kBases[] = {
    {'0', "01", 1},
    {'7', "01234567", 3},
    {'9', "0123456789", 0},
    {'f', "0123456789abcdef", 4},
    {'v', "0123456789abcdefghijklmnopqrstuv", 5},
    {'h', "ybndrfg8ejkmcpqxot1uwisza345h769", 5},
    {'k', "0123456789abcdefghijklmnopqrstuvwxyz", 0},
};

int Digit(std::string_view alphabet, char c) {
  const std::size_t at = alphabet.find(c);
  return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

// Characters of `bits` bits each, packed most significant first; the bits
// left over at the end must be fewer than a byte and zero.
std::optional<std::string> DecodeBits(std::string_view text, const Base& base) {
  std::string out;
  std::uint32_t buffer = 0;
  int held = 0;
  for (char c : text) {
    const int v = Digit(base.alphabet, c);
    if (v < 0) return std::nullopt;
    buffer = (buffer << base.bits) | static_cast<std::uint32_t>(v);
    held += base.bits;
    if (held >= 8) {
      held -= 8;
      out.push_back(static_cast<char>((buffer >> held) & 0xff));
    }
    buffer &= (1u << held) - 1;
  }
  if (buffer != 0) return std::nullopt;
  return out;
}

// A big number in the base's radix; each leading "0" is a zero byte.
std::optional<std::string> DecodeNumber(std::string_view text, const Base& base) {
  const auto radix = static_cast<std::uint32_t>(base.alphabet.size());
  std::size_t zeros = 0;
  while (zeros < text.size() && text[zeros] == '0') ++zeros;
  std::vector<std::uint8_t> bytes;  // least significant first
  for (std::size_t i = zeros; i < text.size(); ++i) {
    const int v = Digit(base.alphabet, text[i]);
    if (v < 0) return std::nullopt;
    std::uint32_t carry = static_cast<std::uint32_t>(v);
    for (auto& b : bytes) {
      carry += static_cast<std::uint32_t>(b) * radix;
      b = static_cast<std::uint8_t>(carry & 0xff);
      carry >>= 8;
    }
    for (; carry > 0; carry >>= 8) bytes.push_back(static_cast<std::uint8_t>(carry & 0xff));
  }
  std::string out(zeros, '\0');
  for (auto it = bytes.rbegin(); it != bytes.rend(); ++it) out.push_back(static_cast<char>(*it));
  return out;
}

std::optional<std::string> DecodeMultibase(std::string_view label) {
  if (label.empty()) return std::nullopt;
  if (label[0] == 'b') {
    auto bytes = codec::Base32Decode(label.substr(1));
    if (!bytes.ok()) return std::nullopt;
    return std::move(bytes).value();
  }
  for (const Base& base : kBases) {
    if (label[0] != base.prefix) continue;
    return base.bits != 0 ? DecodeBits(label.substr(1), base) : DecodeNumber(label.substr(1), base);
  }
  return std::nullopt;
}

}  // namespace

ipfs::Cid AsVersion1(const ipfs::Cid& cid) {
  if (cid.version() != 0) return cid;
  return *ipfs::Cid::FromBytes(std::string("\x01\x70", 2) + cid.bytes());
}

base::Result<CidLabel> ParseCidLabel(std::string_view label) {
  // A DNS label holds at most 63 characters; a longer CID has no subdomain.
  if (label.size() > kMaxLabel) return base::Error(kNeedsBase32);
  std::optional<std::string> bytes = DecodeMultibase(label);
  if (!bytes) return base::Error(kNeedsBase32);
  auto cid = ipfs::Cid::FromBytes(*bytes);
  if (!cid.ok()) return base::Error(kNeedsBase32);
  CidLabel out{AsVersion1(*cid), false};
  out.canonical = out.cid.String() == label;
  return out;
}

}  // namespace velmora::gateway
