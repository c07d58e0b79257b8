// SHA-256. The implementation is the system's fastest: OpenSSL's EVP
// interface (with the CPU's SHA extensions) in sha256_posix.cc. Safe to call
// from any thread at once.
#ifndef VELMORA_CODEC_SHA256_H_
#define VELMORA_CODEC_SHA256_H_

#include <array>
#include <cstddef>
#include <string_view>

namespace velmora::codec {

inline constexpr std::size_t kSha256Size = 32;
using Sha256Digest = std::array<unsigned char, kSha256Size>;

Sha256Digest Sha256(std::string_view data);

}  // namespace velmora::codec

#endif  // VELMORA_CODEC_SHA256_H_
