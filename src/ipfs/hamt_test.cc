/*
 * Tests the HAMT helpers and the whole import of a directory that crosses the shard threshold.
 * CheckShard walks a built HAMT recursively. It rechecks each shard's UnixFS fields, link names,
 * slot order, bitfield and tsizes against a hash it computes on its own. It also gathers every
 * entry, so the test can compare them with the files it wrote.
 */
#include "ipfs/hamt.h"

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "codec/murmur3.h"
#include "ipfs/import_test_util.h"
#include "ipfs/unixfs.h"

namespace velmora::ipfs {
namespace {

using testing::ImportRoot;
using testing::Node;
using testing::TempTree;

std::string Bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out.push_back(static_cast<char>(v));
  return out;
}

TEST(HamtTest, BitfieldDropsLeadingZeroBytes) {
  const struct {
    std::vector<int> slots;
    std::string bits;
  } cases[] = {
      {{0, 1, 2}, Bytes({0x07})},
      {{7}, Bytes({0x80})},
      {{8}, Bytes({0x01, 0x00})},
      {{3, 9, 17}, Bytes({0x02, 0x02, 0x08})},
      {{255}, Bytes({0x80}) + std::string(31, '\0')},
      {{0, 255}, Bytes({0x80}) + std::string(30, '\0') + Bytes({0x01})},
  };
  // Slot 8 sets bit 0 of byte 30 and leaves two bytes, while slot 255 alone keeps all 32 bytes.
  for (const auto& c : cases) EXPECT_EQ(HamtBitfield(c.slots), c.bits);
}

TEST(HamtTest, NamesThatHashAlikeCannotBeSeparated) {
  BlockStore store;
  const Cid leaf = Cid::Sum(kCodecRaw, "");
  // The repeated name hashes identically, and no level can split two equal hashes.
  auto r = BuildHamt({{leaf, "same", 0}, {leaf, "other", 0}, {leaf, "same", 0}}, &store);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "hamt: entries cannot be separated");
}

int HashByte(const std::string& name, int level) {
  const std::uint64_t h = codec::Murmur3X64_128(name, 0).h1;
  // Computed with its own shift rather than through HamtSlot, so the check does not rest on the
  // code under test.
  return static_cast<int>((h >> (56 - 8 * level)) & 0xff);
}

// Walks a shard and checks it against the rules of the format, collecting
// the entries it holds by name. Returns the number of entries below it.
std::size_t CheckShard(const BlockStore& store, const Cid& cid, int level,
                       std::map<std::string, Cid>* entries) {
  const PbNode node = Node(store, cid);
  auto data = DecodeUnixfs(node.data);
  EXPECT_TRUE(data.ok());
  if (!data.ok()) return 0;
  EXPECT_EQ(data->type, UnixfsType::kHamtShard);
  EXPECT_EQ(data->hash_type, 0x22u);
  EXPECT_EQ(data->fanout, 256u);
  EXPECT_FALSE(data->filesize.has_value());
  std::vector<unsigned char> bits(32, 0);
  int last_slot = -1;
  std::size_t count = 0;
  for (const Link& link : node.links) {
    unsigned slot = 0;
    EXPECT_GE(link.name.size(), 2u);
    const std::string hex = link.name.substr(0, 2);
    EXPECT_EQ(hex.find_first_not_of("0123456789ABCDEF"), std::string::npos) << hex;
    EXPECT_EQ(std::sscanf(hex.c_str(), "%2X", &slot), 1);
    // Strictly rising slots also mean no two links share a slot.
    EXPECT_GT(static_cast<int>(slot), last_slot);
    last_slot = static_cast<int>(slot);
    bits[31 - slot / 8] = static_cast<unsigned char>(bits[31 - slot / 8] | (1u << (slot % 8)));
    // A two-character name marks a sub-shard; any longer name is an entry.
    if (link.name.size() == 2) {
      const std::size_t below = CheckShard(store, link.cid, level + 1, entries);
      EXPECT_GE(below, 2u) << "a sub-shard holds at least two entries";
      // A sub-shard's tsize is its own block size plus the tsizes of its links.
      EXPECT_EQ(link.tsize, *store.Size(link.cid) + [&] {
        std::uint64_t sum = 0;
        for (const Link& l : Node(store, link.cid).links) sum += l.tsize;
        return sum;
      }());
      count += below;
    } else {
      const std::string name = link.name.substr(2);
      // An entry must sit at the slot its own hash byte gives at this level, and each name may
      // appear only once.
      EXPECT_EQ(HashByte(name, level), static_cast<int>(slot)) << name;
      EXPECT_TRUE(entries->emplace(name, link.cid).second) << name;
      ++count;
    }
  }
  std::size_t first = 0;
  while (first < bits.size() && bits[first] == 0) ++first;
  EXPECT_EQ(data->data, std::string(bits.begin() + static_cast<long>(first), bits.end()));
  return count;
}

// One tree for both sides of the threshold: file creation is the slow part
// (under wine above all), so the 5958th name is added after the first import.
TEST(HamtTest, ThresholdBetween5957And5958EightByteNames) {
  TempTree tree;
  const auto dir = tree.Dir("d");
  // Names are f plus seven digits, eight bytes each, so every entry counts 8 + 36 = 44 toward the
  // threshold. 5957 names sum to 262108, below 262144, and 5958 sum to 262152, which reaches it.
  const auto name_of = [](int i) {
    char name[16];
    std::snprintf(name, sizeof name, "f%07d", i);
    return std::string(name);
  };
  const auto add = [&](int i) {
    const std::string name = name_of(i);
    // Every third file holds its own name and the rest are empty, so the entries do not all share
    // one CID.
    tree.File("d/" + name, i % 3 == 0 ? name : "");
  };
  for (int i = 0; i < 5957; ++i) add(i);
  {
    BlockStore store;
    auto root = ImportRoot(dir, &store);
    ASSERT_TRUE(root.ok());
    const PbNode node = Node(store, *root);
    EXPECT_EQ(node.data, DirectoryData());
    EXPECT_EQ(node.links.size(), 5957u);
  }
  add(5957);
  BlockStore store;
  auto root = ImportRoot(dir, &store);
  ASSERT_TRUE(root.ok());
  std::map<std::string, Cid> entries;
  EXPECT_EQ(CheckShard(store, *root, 0, &entries), 5958u);
  ASSERT_EQ(entries.size(), 5958u);
  for (const auto& [name, cid] : entries) {
    // The digits after f give back i, and with it the content that file was written with.
    const int i = std::stoi(name.substr(1));
    EXPECT_EQ(cid, Cid::Sum(kCodecRaw, i % 3 == 0 ? name : "")) << name;
  }
}

}  // namespace
}  // namespace velmora::ipfs
