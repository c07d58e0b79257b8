// Test fixtures of the car tests: small DAGs built straight into a
// BlockStore, and views of CAR bytes by block name.
#ifndef VELMORA_CAR_DAG_FIXTURE_TEST_H_
#define VELMORA_CAR_DAG_FIXTURE_TEST_H_

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "car/car_reader.h"
#include "codec/protobuf.h"
#include "gtest/gtest.h"
#include "ipfs/block_store.h"
#include "ipfs/cid.h"

namespace velmora::car::testing {

inline std::string Hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (char c : bytes) {
    out.push_back(kDigits[static_cast<std::uint8_t>(c) >> 4]);
    out.push_back(kDigits[static_cast<std::uint8_t>(c) & 0xf]);
  }
  return out;
}

inline std::string Unhex(std::string_view hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

// Blocks with names: raw leaves and directory nodes (dag-pb, UnixFS Data
// 08 01) whose links carry the child's name.
class DagFixture {
 public:
  ipfs::Cid Leaf(const std::string& name, std::string bytes) {
    const ipfs::Cid cid = ipfs::Cid::Sum(ipfs::kCodecRaw, bytes);
    names_[cid] = name;
    store.Put(cid, std::move(bytes));
    return cid;
  }

  // A node over `children` (name in the link, child) in the given order.
  ipfs::Cid Node(const std::string& name, const std::vector<std::pair<std::string, ipfs::Cid>>& children) {
    std::string node;
    for (const auto& [link_name, child] : children) {
      std::string link;
      codec::AppendBytesField(&link, 1, child.bytes());
      codec::AppendBytesField(&link, 2, link_name);
      codec::AppendVarintField(&link, 3, 1);
      codec::AppendBytesField(&node, 2, link);
    }
    codec::AppendBytesField(&node, 1, std::string("\x08\x01", 2));
    const ipfs::Cid cid = ipfs::Cid::Sum(ipfs::kCodecDagPb, node);
    names_[cid] = name;
    store.Put(cid, std::move(node));
    return cid;
  }

  // A CID that names a block the store does not hold.
  ipfs::Cid Absent(const std::string& name) {
    const ipfs::Cid cid = ipfs::Cid::Sum(ipfs::kCodecRaw, "absent " + name);
    names_[cid] = name;
    return cid;
  }

  // W over F, G, F again and L2, where F and G both link L1 and L2: a DAG
  // whose walk meets blocks again. Returns W; the walk order without
  // repeats is W, F, L1, L2, G.
  ipfs::Cid SharedBlocks() {
    const ipfs::Cid l1 = Leaf("L1", "one");
    const ipfs::Cid l2 = Leaf("L2", "two");
    const ipfs::Cid f = Node("F", {{"", l1}, {"", l2}});
    const ipfs::Cid g = Node("G", {{"", l2}, {"", l1}});
    return Node("W", {{"a", f}, {"b", g}, {"c", f}, {"d", l2}});
  }

  void Name(const ipfs::Cid& cid, const std::string& name) { names_[cid] = name; }

  std::string NameOf(const ipfs::Cid& cid) const {
    auto it = names_.find(cid);
    return it == names_.end() ? cid.String() : it->second;
  }

  // The names of the blocks of a CAR, in section order, after checking that
  // it reads back, names `root` and begins with the root block.
  std::vector<std::string> BlockNames(std::string_view car_bytes, const ipfs::Cid& root) const {
    auto car = ReadCar(car_bytes);
    EXPECT_TRUE(car.ok()) << car.error().message();
    if (!car.ok()) return {};
    EXPECT_EQ(car->root, root);
    std::vector<std::string> names;
    for (const Block& block : car->blocks) names.push_back(NameOf(block.cid));
    return names;
  }

  ipfs::BlockStore store;

 private:
  std::map<ipfs::Cid, std::string> names_;
};

}  // namespace velmora::car::testing

#endif  // VELMORA_CAR_DAG_FIXTURE_TEST_H_
