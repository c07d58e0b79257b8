// SHA-256 throughput of the platform's implementation (OpenSSL on Linux,
// CNG on Windows), on the block sizes the importer hashes.
//
//   sha256_bench [MIB] [BLOCK_BYTES]
//
// Hashes MIB mebibytes (default 1024) of pseudo-random bytes in blocks of
// BLOCK_BYTES (default 1048576, the import's chunk size) on one thread and
// prints one line: "<MiB> MiB in <seconds> s: <MB/s> MB/s (digest byte <x>)".
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "codec/sha256.h"

int main(int argc, char** argv) {
  const std::size_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1024;
  const std::size_t block = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1048576;
  if (mib == 0 || block == 0) {
    std::fprintf(stderr, "usage: sha256_bench [MIB] [BLOCK_BYTES]\n");
    return 2;
  }
  std::string data(block, '\0');
  unsigned state = 12345;
  for (char& c : data) {
    state = state * 1103515245u + 12345u;
    c = static_cast<char>(state >> 24);
  }
  const std::size_t total = mib << 20;
  const std::size_t blocks = (total + block - 1) / block;
  unsigned char fold = 0;
  const auto start = std::chrono::steady_clock::now();
  for (std::size_t i = 0; i < blocks; ++i) {
    data[0] = static_cast<char>(i);  // a different block each time
    fold ^= velmora::codec::Sha256(data)[0];
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double bytes = static_cast<double>(blocks * block);
  std::printf("%zu MiB in %.3f s: %.1f MB/s (digest byte %02x)\n", mib, seconds, bytes / seconds / 1e6, fold);
  return 0;
}
