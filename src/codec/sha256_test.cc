/*
 * Checks Sha256 against the known digests of the empty string, "abc", the 448-bit message and a
 * million 'a's, compared as lower-case hex. It also checks that four threads hashing the same 64
 * KiB buffer at once all get the single-threaded digest.
 */
#include "codec/sha256.h"

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace velmora::codec {
namespace {

std::string Hex(const Sha256Digest& d) {
  static const char* kDigits = "0123456789abcdef";
  std::string out;
  for (unsigned char b : d) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 15]);
  }
  return out;
}

TEST(Sha256Test, FipsVectors) {
  const struct {
    std::string data;
    const char* hex;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& c : cases) EXPECT_EQ(Hex(Sha256(c.data)), c.hex);
}

TEST(Sha256Test, SameResultFromManyThreads) {
  const std::string data(1 << 16, 'x');
  const Sha256Digest want = Sha256(data);
  std::vector<std::thread> threads;
  std::vector<Sha256Digest> got(4);
  for (std::size_t i = 0; i < got.size(); ++i) {
    threads.emplace_back([&, i] {
      // Each thread writes only its own slot of `got` and shares only the read-only input; 50
      // rounds each give the calls more chances to run at the same time.
      for (int k = 0; k < 50; ++k) got[i] = Sha256(data);
    });
  }
  for (auto& t : threads) t.join();
  for (const auto& g : got) EXPECT_EQ(g, want);
}

}  // namespace
}  // namespace velmora::codec
