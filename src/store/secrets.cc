#include "store/secrets.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <cstdlib>
#include <stdexcept>

#include "codec/sha256.h"

namespace velmora::store {
namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

}  // namespace

std::string RandomLetters(std::size_t n) {
  std::string out;
  out.reserve(n);
  unsigned char buffer[64];
  while (out.size() < n) {
    if (RAND_bytes(buffer, sizeof buffer) != 1) {
      // Without randomness no token or id may be made at all.
      throw std::runtime_error("no cryptographic random source");
    }
    for (unsigned char byte : buffer) {
      // 248 = 4 * 62: taking only bytes below it keeps every letter equally likely.
      if (byte < 248 && out.size() < n) out.push_back(kAlphabet[byte % kAlphabet.size()]);
    }
  }
  return out;
}

std::string NewToken() { return std::string(kTokenPrefix) + RandomLetters(kTokenLetters); }

std::string TokenHash(std::string_view token) {
  codec::Sha256Digest digest = codec::Sha256(token);
  return std::string(reinterpret_cast<const char*>(digest.data()), digest.size());
}

bool SameHash(std::string_view a, std::string_view b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace velmora::store
