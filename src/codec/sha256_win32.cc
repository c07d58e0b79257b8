// SHA-256 over Windows' CNG (bcrypt). The algorithm provider is opened once
// and kept for the process; CNG allows one provider handle to serve any
// number of threads at once. On Windows 10 and later CNG uses the CPU's SHA
// extensions where the CPU has them.
#include <windows.h>
#include <bcrypt.h>

#include <cstdlib>

#include "codec/sha256.h"

namespace velmora::codec {
namespace {

BCRYPT_ALG_HANDLE Algorithm() {
  static const BCRYPT_ALG_HANDLE handle = [] {
    BCRYPT_ALG_HANDLE opened = nullptr;
    if (::BCryptOpenAlgorithmProvider(&opened, BCRYPT_SHA256_ALGORITHM, nullptr, 0) < 0) std::abort();
    return opened;
  }();
  return handle;
}

}  // namespace

Sha256Digest Sha256(std::string_view data) {
  Sha256Digest digest{};
  // One call takes at most 4 GiB - 1; the hashed blocks are a few MiB at most.
  if (data.size() > 0xffffffffu) std::abort();
  const NTSTATUS status = ::BCryptHash(Algorithm(), nullptr, 0,
                                       reinterpret_cast<PUCHAR>(const_cast<char*>(data.data())),
                                       static_cast<ULONG>(data.size()), digest.data(), kSha256Size);
  // A failing CNG would silently corrupt every CID, so stop instead.
  if (status < 0) std::abort();
  return digest;
}

}  // namespace velmora::codec
