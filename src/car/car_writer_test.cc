/*
 * Checks the writer's byte layout and the block order of a stream over a DAG with shared blocks.
 * It also checks how WriteCar splits its output into write calls, and which error returns when a
 * block is missing or a chosen write fails.
 */
#include "car/car_writer.h"

#include <string>
#include <vector>

#include "car/dag_fixture_test.h"
#include "gtest/gtest.h"

namespace velmora::car {
namespace {

using testing::DagFixture;
using testing::Hex;

TEST(CarWriterTest, SectionsAreLengthCidAndBytes) {
  const ipfs::Cid cid = ipfs::Cid::Sum(ipfs::kCodecRaw, "abc");
  std::string out;
  AppendBlockSection(&out, cid, "abc");
  // 0x27 is 39: the 36 CID bytes plus the 3 bytes of "abc".
  EXPECT_EQ(Hex(out), "27" + Hex(cid.bytes()) + "616263");
  out.clear();
  AppendHeaderSection(&out, cid);
  EXPECT_EQ(out.size(), 59u);
  // The payload is 58 bytes (0x3a), so the section is 59 bytes with its one-byte length.
  EXPECT_EQ(Hex(out.substr(0, 14)), "3aa265726f6f747381d82a582500");
}

TEST(CarWriterTest, StreamHoldsEveryDistinctBlockOnceInPreOrder) {
  DagFixture dag;
  const ipfs::Cid w = dag.SharedBlocks();
  auto stream = CarStream(dag.store, w);
  ASSERT_TRUE(stream.ok()) << stream.error().message();
  // F is met twice, and L1 and L2 three times each, yet every block appears once, at its first
  // pre-order place.
  EXPECT_EQ(dag.BlockNames(*stream, w), (std::vector<std::string>{"W", "F", "L1", "L2", "G"}));
}

TEST(CarWriterTest, WritesHeaderInTwoPiecesAndEachBlockInThree) {
  DagFixture dag;
  const ipfs::Cid leaf = dag.Leaf("L", "data");
  const ipfs::Cid w = dag.Node("W", {{"x", leaf}});
  std::vector<std::string> writes;
  base::Status status = WriteCar(dag.store, w, [&writes](std::string_view bytes) {
    writes.emplace_back(bytes);
    return base::OkStatus();
  });
  ASSERT_TRUE(status.ok());
  // Two header writes, plus three for each of the two blocks.
  ASSERT_EQ(writes.size(), 8u);
  EXPECT_EQ(Hex(writes[0]), "3a");
  EXPECT_EQ(writes[1].size(), 58u);
  EXPECT_EQ(writes[3], w.bytes());
  EXPECT_EQ(writes[4], *dag.store.Get(w));
  EXPECT_EQ(Hex(writes[5]), "28");
  EXPECT_EQ(writes[6], leaf.bytes());
  EXPECT_EQ(writes[7], "data");
}

TEST(CarWriterTest, Failures) {
  DagFixture dag;
  const ipfs::Cid missing = dag.Absent("M");
  const ipfs::Cid w = dag.Node("W", {{"x", dag.Leaf("L", "data")}, {"y", missing}});
  struct Case {
    const char* name;
    ipfs::Cid root;
    // Writes are counted from 0: 0 and 1 are the header, and 2 to 4 are the root block's length,
    // CID and bytes.
    int fail_at;  // the write that fails, -1 for none
    std::string error;
  };
  const Case cases[] = {
      {"missing block", w, -1, "not found"},
      {"missing root", missing, -1, "not found"},
      {"header length write", w, 0, "failed to write car header: closed pipe"},
      {"header payload write", w, 1, "failed to write car header: closed pipe"},
      {"block write", w, 4, "closed pipe"},
  };
  for (const Case& c : cases) {
    int count = 0;
    base::Status status = WriteCar(dag.store, c.root, [&](std::string_view) {
      return count++ == c.fail_at ? base::Status(base::Error("closed pipe")) : base::OkStatus();
    });
    ASSERT_FALSE(status.ok()) << c.name;
    EXPECT_EQ(status.error().message(), c.error) << c.name;
  }
}

}  // namespace
}  // namespace velmora::car
