#include <openssl/evp.h>

#include <cstdlib>

#include "codec/sha256.h"

namespace velmora::codec {
namespace {

// Fetched once: an implicit fetch on every digest costs a provider lookup,
// which shows when many small files are hashed. Never freed; it lives as
// long as the process.
const EVP_MD* Algorithm() {
  static const EVP_MD* md = [] {
    const EVP_MD* fetched = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    return fetched != nullptr ? fetched : EVP_sha256();
  }();
  return md;
}

}  // namespace

Sha256Digest Sha256(std::string_view data) {
  Sha256Digest digest{};
  unsigned int length = 0;
  if (EVP_Digest(data.data(), data.size(), digest.data(), &length, Algorithm(), nullptr) != 1 ||
      length != kSha256Size) {
    // Only a broken OpenSSL installation gets here; a wrong digest would
    // silently corrupt every CID, so stop instead.
    std::abort();
  }
  return digest;
}

}  // namespace velmora::codec
