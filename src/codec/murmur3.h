// MurmurHash3 x64 128 (Austin Appleby's reference), the hash of the UnixFS
// HAMT.
#ifndef VELMORA_CODEC_MURMUR3_H_
#define VELMORA_CODEC_MURMUR3_H_

#include <cstdint>
#include <string_view>

namespace velmora::codec {

struct Murmur3Hash128 {
  std::uint64_t h1 = 0;  // the first 64-bit half
  std::uint64_t h2 = 0;
};

Murmur3Hash128 Murmur3X64_128(std::string_view data, std::uint32_t seed);

}  // namespace velmora::codec

#endif  // VELMORA_CODEC_MURMUR3_H_
