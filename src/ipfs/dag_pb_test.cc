/*
 * Pins the exact bytes and CIDs of DAG-PB nodes and checks the UnixFS Data helpers that go into
 * them. Known nodes are compared byte for byte and by CID string, sorting and round trips go
 * through DecodeDagPb, and malformed inputs must fail with the dag-pb error prefix. Bytes builds a
 * string from byte values written as ints.
 */
#include "ipfs/dag_pb.h"

#include <string>

#include <gtest/gtest.h>

#include "ipfs/unixfs.h"

namespace velmora::ipfs {
namespace {

std::string Bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out.push_back(static_cast<char>(v));
  return out;
}

TEST(DagPbTest, EmptyDirectoryNode) {
  // A node without links is only its Data field, since EncodeDagPb writes no link bytes for an
  // empty list.
  const std::string node = EncodeDagPb({}, DirectoryData());
  EXPECT_EQ(node, Bytes({0x0a, 0x02, 0x08, 0x01}));
  EXPECT_EQ(Cid::Sum(kCodecDagPb, node).String(),
            "bafybeiczsscdsbs7ffqz55asqdf3smv6klcw3gofszvwlyarci47bgf354");
}

TEST(DagPbTest, WrappingDirectoryOfAnEmptyFile) {
  const Cid leaf = Cid::Sum(kCodecRaw, "");
  const std::string node = EncodeDagPb({{leaf, "a.txt", 0}}, DirectoryData());
  // The expected node is built by hand around the leaf's CID bytes and the name, so a change in
  // field order, or skipping the zero Tsize, shows up here.
  std::string want = Bytes({0x12, 0x2f, 0x0a, 0x24}) + leaf.bytes() + Bytes({0x12, 0x05}) + "a.txt" +
                     Bytes({0x18, 0x00, 0x0a, 0x02, 0x08, 0x01});
  EXPECT_EQ(node, want);
  EXPECT_EQ(Cid::Sum(kCodecDagPb, node).String(),
            "bafybeic7sv7fyq7xngncwsjatdnsqpa7rtfy2gug6frxarlhlcmkryad54");
}

TEST(DagPbTest, FileNodeOverTwoZeroLeaves) {
  const Cid big = Cid::Sum(kCodecRaw, std::string(1048576, '\0'));
  const Cid small = Cid::Sum(kCodecRaw, std::string(1, '\0'));
  const std::string data = FileData({1048576, 1});
  EXPECT_EQ(data, Bytes({0x08, 0x02, 0x18, 0x81, 0x80, 0x40, 0x20, 0x80, 0x80, 0x40, 0x20, 0x01}));
  // The two unnamed links compare equal and keep their given order; the total size of 104 checks
  // both link encodings and the data together.
  const std::string node = EncodeDagPb({{big, "", 1048576}, {small, "", 1}}, data);
  EXPECT_EQ(node.size(), 104u);
  EXPECT_EQ(Cid::Sum(kCodecDagPb, node).String(),
            "bafybeihd4yzq7n5umhjngdum4r6k2to7egxfkf2jz6thvwzf6djus22cmq");
}

TEST(DagPbTest, SortsLinksByNameBytewiseAndStably) {
  const Cid x = Cid::Sum(kCodecRaw, "x");
  const Cid y = Cid::Sum(kCodecRaw, "y");
  const std::string node = EncodeDagPb(
      {{x, "a.txt", 1}, {x, "B.txt", 2}, {y, "a", 3}, {y, "", 4}, {x, "", 5}, {x, "\xc3\xa9", 6}},
      DirectoryData());
  auto decoded = DecodeDagPb(node);
  ASSERT_TRUE(decoded.ok()) << decoded.error().message();
  std::vector<std::pair<std::string, std::uint64_t>> got;
  for (const Link& l : decoded->links) got.emplace_back(l.name, l.tsize);
  const std::vector<std::pair<std::string, std::uint64_t>> want = {
      {"", 4}, {"", 5}, {"B.txt", 2}, {"a", 3}, {"a.txt", 1}, {"\xc3\xa9", 6}};
  EXPECT_EQ(got, want);
  EXPECT_EQ(decoded->links[0].cid, y);
  EXPECT_EQ(decoded->links[1].cid, x);
  EXPECT_TRUE(decoded->has_data);
  EXPECT_EQ(decoded->data, DirectoryData());
}

TEST(DagPbTest, RoundTripsLargeValues) {
  const Cid x = Cid::Sum(kCodecDagPb, "node");
  // A 300-byte name and 200 bytes of data need length prefixes longer than one byte, and
  // UINT64_MAX needs the longest Tsize varint.
  const std::string name(300, 'n');
  const std::string node = EncodeDagPb({{x, name, UINT64_MAX}}, std::string(200, 'd'));
  auto decoded = DecodeDagPb(node);
  ASSERT_TRUE(decoded.ok());
  ASSERT_EQ(decoded->links.size(), 1u);
  EXPECT_EQ(decoded->links[0].name, name);
  EXPECT_EQ(decoded->links[0].tsize, UINT64_MAX);
  EXPECT_EQ(decoded->data, std::string(200, 'd'));
  // The decoded links are already in sorted order, so encoding them again must give back the same
  // bytes.
  EXPECT_EQ(EncodeDagPb(decoded->links, decoded->data), node);
}

TEST(DagPbTest, RejectsMalformedNodes) {
  const Cid x = Cid::Sum(kCodecRaw, "x");
  const std::string cases[] = {
      Bytes({0x0a, 0x02, 0x08}),                                 // truncated Data
      Bytes({0x1a, 0x00}),                                       // unknown field 3
      Bytes({0x10, 0x01}),                                       // varint where bytes belong
      Bytes({0x12, 0x02, 0x18, 0x00}),                           // link without a hash
      Bytes({0x12, 0x04, 0x0a, 0x02, 0x01, 0x55}),               // hash not a CID
      Bytes({0x0a, 0x00, 0x12, 0x26, 0x0a, 0x24}) + x.bytes(),   // link after data
      Bytes({0x0a, 0x00, 0x0a, 0x00}),                           // data twice
  };
  for (const auto& bytes : cases) {
    auto r = DecodeDagPb(bytes);
    ASSERT_FALSE(r.ok());
    // rfind from position 0 can only match at the start, so this checks that the message begins
    // with the prefix.
    EXPECT_EQ(r.error().message().rfind("dag-pb: ", 0), 0u) << r.error().message();
  }
}

TEST(UnixfsTest, ShardDataFieldsInOrder) {
  // ShardData output is compared whole, which fixes its field order. Decoding it back must give
  // the shard type, the given data, the murmur3 hash type and the fanout, with no file size.
  EXPECT_EQ(ShardData(Bytes({0x05})), Bytes({0x08, 0x05, 0x12, 0x01, 0x05, 0x28, 0x22, 0x30, 0x80, 0x02}));
  auto decoded = DecodeUnixfs(ShardData(Bytes({0x80, 0x01})));
  ASSERT_TRUE(decoded.ok());
  EXPECT_EQ(decoded->type, UnixfsType::kHamtShard);
  EXPECT_EQ(decoded->data, Bytes({0x80, 0x01}));
  EXPECT_EQ(decoded->hash_type, kHamtHashMurmur3);
  EXPECT_EQ(decoded->fanout, kHamtFanout);
  EXPECT_FALSE(decoded->filesize.has_value());
}

TEST(UnixfsTest, FileDataRoundTrips) {
  // The decoded file size is the sum of the block sizes, a zero size stays in the list, and no
  // Data field is written.
  auto decoded = DecodeUnixfs(FileData({5, 0, 1u << 30}));
  ASSERT_TRUE(decoded.ok());
  EXPECT_EQ(decoded->type, UnixfsType::kFile);
  EXPECT_EQ(decoded->filesize, 5u + (1u << 30));
  EXPECT_EQ(decoded->blocksizes, (std::vector<std::uint64_t>{5, 0, 1u << 30}));
  EXPECT_FALSE(decoded->data.has_value());
}

TEST(UnixfsTest, RejectsUnknownAndMalformedFields) {
  for (const std::string& bytes : {Bytes({0x38, 0x01}), Bytes({0x08, 0x09}), Bytes({0x22, 0x01, 0x05}),
                                   Bytes({0x18, 0x01}), Bytes({0x08})}) {
    // Each of these short inputs must be refused by DecodeUnixfs.
    EXPECT_FALSE(DecodeUnixfs(bytes).ok());
  }
}

}  // namespace
}  // namespace velmora::ipfs
