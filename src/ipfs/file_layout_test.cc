/*
 * Checks the shape, order and sizes of the trees BuildFileLayout makes. Leaves stores distinct
 * small blocks while giving them any claimed size. Decode reads a stored file node. Shape lists
 * the link count of every file node breadth first, skipping raw leaves, so a whole tree can be
 * compared with a short list.
 */
#include "ipfs/file_layout.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ipfs/dag_pb.h"
#include "ipfs/unixfs.h"

namespace velmora::ipfs {
namespace {

// `count` distinct stored leaves of `size` bytes each (the bytes themselves
// do not matter to the layout).
std::vector<NodeInfo> Leaves(std::size_t count, std::uint64_t size, BlockStore* store) {
  std::vector<NodeInfo> leaves;
  for (std::size_t i = 0; i < count; ++i) {
    const std::string data = "leaf " + std::to_string(i);
    NodeInfo leaf{Cid::Sum(kCodecRaw, data), size, size};
    store->Put(leaf.cid, data);
    leaves.push_back(leaf);
  }
  return leaves;
}

PbNode Decode(const BlockStore& store, const Cid& cid) {
  auto node = DecodeDagPb(*store.Get(cid));
  EXPECT_TRUE(node.ok());
  // After a failed decode an empty node is returned, so the test goes on with the failure recorded
  // instead of reading a bad value.
  return node.ok() ? *node : PbNode{};
}

// The number of children of each node along the layout, breadth first.
std::vector<std::size_t> Shape(const BlockStore& store, const Cid& root) {
  std::vector<std::size_t> shape;
  std::vector<Cid> level{root};
  while (!level.empty()) {
    std::vector<Cid> next;
    for (const Cid& cid : level) {
      if (cid.codec() == kCodecRaw) continue;
      const PbNode node = Decode(store, cid);
      shape.push_back(node.links.size());
      for (const Link& l : node.links) next.push_back(l.cid);
    }
    level = std::move(next);
  }
  return shape;
}

TEST(FileLayoutTest, BalancedShapes) {
  const struct {
    std::size_t leaves;
    std::vector<std::size_t> shape;  // children per file node, breadth first
  } cases[] = {
      {1, {}},
      {2, {2}},
      {1024, {1024}},
      {1025, {2, 1024, 1}},
      {2049, {3, 1024, 1024, 1}},
  };
  // For 2049 leaves the root holds two full nodes of 1024 and one node over the last leaf, which
  // gives {3, 1024, 1024, 1}.
  for (const auto& c : cases) {
    BlockStore store;
    const NodeInfo root = BuildFileLayout(Leaves(c.leaves, 1048576, &store), &store);
    EXPECT_EQ(Shape(store, root.cid), c.shape) << c.leaves;
    EXPECT_EQ(root.filesize, c.leaves * 1048576) << c.leaves;
  }
}

TEST(FileLayoutTest, LeavesKeepFileOrderAndSizesAddUp) {
  BlockStore store;
  std::vector<NodeInfo> leaves = Leaves(1025, 1048576, &store);
  // Giving the last leaf 7 bytes makes the second child's block size differ from the first's, so
  // the sums and the order of the block sizes can be told apart.
  leaves.back().tsize = leaves.back().filesize = 7;
  const NodeInfo root = BuildFileLayout(leaves, &store);
  const PbNode top = Decode(store, root.cid);
  auto data = DecodeUnixfs(top.data);
  ASSERT_TRUE(data.ok());
  EXPECT_EQ(data->filesize, 1024u * 1048576 + 7);
  EXPECT_EQ(data->blocksizes, (std::vector<std::uint64_t>{1024u * 1048576, 7}));
  const PbNode first = Decode(store, top.links[0].cid);
  for (std::size_t i = 0; i < first.links.size(); ++i) {
    ASSERT_EQ(first.links[i].cid, leaves[i].cid) << i;
    EXPECT_EQ(first.links[i].name, "");
  }
  EXPECT_EQ(Decode(store, top.links[1].cid).links.at(0).cid, leaves[1024].cid);
  // The root's tsize is the bytes of all three file nodes plus every leaf's tsize.
  std::uint64_t tsize = *store.Size(root.cid) + *store.Size(top.links[0].cid) +
                        *store.Size(top.links[1].cid) + 1024u * 1048576 + 7;
  EXPECT_EQ(root.tsize, tsize);
  EXPECT_EQ(top.links[1].tsize, *store.Size(top.links[1].cid) + 7);
}

TEST(FileLayoutTest, NoLeavesIsTheEmptyLeaf) {
  BlockStore store;
  const NodeInfo root = BuildFileLayout({}, &store);
  EXPECT_EQ(root.cid.String(), "bafkreihdwdcefgh4dqkjv67uzcmw7ojee6xedzdetojuzjevtenxquvyku");
  // The empty file has a zero tsize and is still put into the store.
  EXPECT_EQ(root.tsize, 0u);
  EXPECT_TRUE(store.Has(root.cid));
}

}  // namespace
}  // namespace velmora::ipfs
