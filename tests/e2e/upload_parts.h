// Upload parts made by hand for the tests that speak the upload requests
// to velmora-service themselves.
#ifndef VELMORA_TESTS_E2E_UPLOAD_PARTS_H_
#define VELMORA_TESTS_E2E_UPLOAD_PARTS_H_

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "car/car_writer.h"
#include "ipfs/cid.h"

namespace velmora::testing {

// A CAR with `root` in its header and the given blocks.
inline std::string Car(const ipfs::Cid& root, const std::vector<std::pair<ipfs::Cid, std::string>>& blocks) {
  std::string out;
  car::AppendHeaderSection(&out, root);
  for (const auto& [cid, data] : blocks) car::AppendBlockSection(&out, cid, data);
  return out;
}

// `count` raw blocks of `size` bytes each that no other seed gives.
inline std::vector<std::pair<ipfs::Cid, std::string>> NoiseBlocks(int count, std::size_t size, int seed) {
  std::vector<std::pair<ipfs::Cid, std::string>> blocks;
  for (int i = 0; i < count; ++i) {
    std::string data = "seed " + std::to_string(seed) + " block " + std::to_string(i) + " ";
    data.resize(size, static_cast<char>('a' + (seed + i) % 26));
    blocks.emplace_back(ipfs::Cid::Sum(ipfs::kCodecRaw, data), std::move(data));
  }
  return blocks;
}

}  // namespace velmora::testing

#endif  // VELMORA_TESTS_E2E_UPLOAD_PARTS_H_
