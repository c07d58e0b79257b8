#include "codec/murmur3.h"

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

namespace velmora::codec {
namespace {

void AppendLittleEndian(std::string* out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out->push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

// SMHasher's verification of the reference implementation: hash the keys
// {}, {0}, {0,1}, ... {0..254} with seed 256 - length, concatenate the
// 16-byte results, hash that with seed 0 and read the first 4 bytes.
TEST(Murmur3Test, SmhasherVerificationValue) {
  std::string key;
  std::string hashes;
  for (int i = 0; i < 256; ++i) {
    const Murmur3Hash128 h = Murmur3X64_128(key, static_cast<std::uint32_t>(256 - i));
    AppendLittleEndian(&hashes, h.h1);
    AppendLittleEndian(&hashes, h.h2);
    key.push_back(static_cast<char>(i));
  }
  const Murmur3Hash128 final_hash = Murmur3X64_128(hashes, 0);
  EXPECT_EQ(static_cast<std::uint32_t>(final_hash.h1 & 0xffffffff), 0x6384BA69u);
}

TEST(Murmur3Test, KnownHashes) {
  const struct {
    const char* data;
    std::uint32_t seed;
    std::uint64_t h1;
    std::uint64_t h2;
  } cases[] = {
      {"", 0, 0, 0},
      {"hello", 0, 0xcbd8a7b341bd9b02ULL, 0x5b1e906a48ae1d19ULL},
      {"The quick brown fox jumps over the lazy dog", 0, 0xe34bbc7bbc071b6cULL,
       0x7a433ca9c49a9347ULL},
  };
  for (const auto& c : cases) {
    const Murmur3Hash128 h = Murmur3X64_128(c.data, c.seed);
    EXPECT_EQ(h.h1, c.h1) << c.data;
    EXPECT_EQ(h.h2, c.h2) << c.data;
  }
}

}  // namespace
}  // namespace velmora::codec
