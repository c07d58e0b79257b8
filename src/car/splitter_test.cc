/*
 * Tests the Splitter on small hand-built DAGs: where parts are cut for a given target, which bytes
 * the closing rule counts, the exact bytes of an empty directory, content reached by two paths,
 * missing blocks, and a leaf whose file changes after the plan is made. AllParts drains a splitter
 * and checks its planned part count and total against what it actually produced. ExpectConnected
 * reads each part as a CAR and checks that it starts at the DAG's root and carries a link path to
 * each of its blocks.
 */
#include "car/splitter.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "car/car_format.h"
#include "car/car_writer.h"
#include "car/dag_fixture_test.h"
#include "gtest/gtest.h"

namespace velmora::car {
namespace {

using testing::DagFixture;
using testing::Hex;
using Names = std::vector<std::string>;

// Every part in order, after checking that the plan foretold their number
// and total size and that the end repeats.
std::vector<std::string> AllParts(const ipfs::BlockStore& store, const ipfs::Cid& root, std::uint64_t target) {
  auto splitter = Splitter::Create(store, root, target);
  EXPECT_TRUE(splitter.ok()) << splitter.error().message();
  // Without a splitter there is nothing to drain; the EXPECT above already records the failure.
  if (!splitter.ok()) return {};
  std::vector<std::string> parts;
  std::uint64_t total = 0;
  while (true) {
    auto part = (*splitter)->Next();
    EXPECT_TRUE(part.ok()) << part.error().message();
    // Draining stops at the first error as well as at the end, so total counts only the parts that
    // were returned.
    if (!part.ok() || !part->has_value()) break;
    total += (*part)->size();
    parts.push_back(std::move(**part));
  }
  for (int i = 0; i < 2; ++i) {
    auto again = (*splitter)->Next();
    EXPECT_TRUE(again.ok() && !again->has_value()) << "no end of stream after the end";
  }
  // The count and total foretold at creation must match what Next actually produced.
  EXPECT_EQ((*splitter)->part_count(), parts.size());
  EXPECT_EQ((*splitter)->total_bytes(), total);
  return parts;
}

// Checks that every block of a part after the root is linked from a block
// before it in the same part: the part carries the path to each block.
void ExpectConnected(const DagFixture& dag, const std::string& part, const ipfs::Cid& root) {
  auto car = ReadCar(part);
  ASSERT_TRUE(car.ok()) << car.error().message();
  ASSERT_FALSE(car->blocks.empty());
  EXPECT_EQ(car->blocks[0].cid, root);
  // Only blocks earlier in the same part can provide the link, so this checks the order inside a
  // part as well as its contents.
  for (std::size_t i = 1; i < car->blocks.size(); ++i) {
    bool linked = false;
    for (std::size_t j = 0; j < i && !linked; ++j) {
      auto links = dag.store.Links(car->blocks[j].cid);
      ASSERT_TRUE(links.ok());
      for (const ipfs::Link& link : *links) linked |= link.cid == car->blocks[i].cid;
    }
    EXPECT_TRUE(linked) << dag.NameOf(car->blocks[i].cid) << " is not linked from an earlier block";
  }
}

// R -> [A -> [l1, l2], B -> [l3]] with leaves of 1000 bytes.
class SplitterTest : public ::testing::Test {
 protected:
  // Leaves hold 1000 bytes each while R, A and B are small link nodes, so the chosen targets
  // decide which block does the cutting.
  SplitterTest() {
    const ipfs::Cid l1 = dag_.Leaf("l1", std::string(1000, '1'));
    const ipfs::Cid l2 = dag_.Leaf("l2", std::string(1000, '2'));
    const ipfs::Cid l3 = dag_.Leaf("l3", std::string(1000, '3'));
    const ipfs::Cid a = dag_.Node("A", {{"1", l1}, {"2", l2}});
    const ipfs::Cid b = dag_.Node("B", {{"3", l3}});
    root_ = dag_.Node("R", {{"a", a}, {"b", b}});
  }

  std::vector<Names> PartNames(std::uint64_t target) {
    std::vector<Names> names;
    for (const std::string& part : AllParts(dag_.store, root_, target)) {
      names.push_back(dag_.BlockNames(part, root_));
      ExpectConnected(dag_, part, root_);
    }
    return names;
  }

  DagFixture dag_;
  ipfs::Cid root_;
};

TEST_F(SplitterTest, CutsWhereABlockCrossesTheTarget) {
  struct Case {
    std::uint64_t target;
    std::vector<Names> parts;
  };
  const Case cases[] = {
      // Everything fits.
      {1u << 20, {{"R", "A", "l1", "l2", "B", "l3"}}},
      // l2 crosses and still ends the first part; the next opens with its
      // chain, which ends with its parent A.
      {2000, {{"R", "A", "l1", "l2"}, {"R", "A", "B", "l3"}}},
      // Every block closes its part. A node that closes a part opens the next
      // one as the end of the chain; the last part holds only a chain.
      {1,
       {{"R", "A"}, {"R", "A", "l1"}, {"R", "A", "l2"}, {"R", "A", "B"}, {"R", "B", "l3"}, {"R", "B"}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PartNames(c.target), c.parts) << "target " << c.target;
  }
}

TEST_F(SplitterTest, ClosingTestCountsTheBlockBytesOnly) {
  // After R, A and l1 the part holds S bytes; l2 (1000 bytes) closes it only
  // when S + 1000 exceeds the target, whatever its section adds (B, a small
  // node, then crosses).
  const std::vector<std::string> whole = AllParts(dag_.store, root_, 1u << 20);
  ASSERT_EQ(whole.size(), 1u);
  auto car = ReadCar(whole[0]);
  ASSERT_TRUE(car.ok());
  // before_l2 starts from a fixed count and adds the section sizes of R, A and l1, the first three
  // blocks of the whole part, giving S.
  std::uint64_t before_l2 = 59;
  for (std::size_t i = 0; i < 3; ++i) before_l2 += BlockSectionSize(car->blocks[i].cid, car->blocks[i].data.size());
  // With target S + 1000, S + 1000 does not exceed it, so l2 leaves the part open and B, the next
  // block, closes it.
  EXPECT_EQ(PartNames(before_l2 + 1000),
            (std::vector<Names>{{"R", "A", "l1", "l2", "B"}, {"R", "B", "l3"}}));
  // With target S + 999, S + 1000 exceeds it by one byte, so l2 closes the part, as in the 2000
  // case.
  EXPECT_EQ(PartNames(before_l2 + 999),
            (std::vector<Names>{{"R", "A", "l1", "l2"}, {"R", "A", "B", "l3"}}));
}

TEST(SplitterEdgeTest, EmptyDirectoryIsOnePartOfHeaderAndNode) {
  DagFixture dag;
  const ipfs::Cid root = dag.Node("D", {});
  // The root CID is pinned so the byte expectation below rests on a known node.
  EXPECT_EQ(root.String(), "bafybeiczsscdsbs7ffqz55asqdf3smv6klcw3gofszvwlyarci47bgf354");
  const std::vector<std::string> parts = AllParts(dag.store, root, kTargetPartSize);
  ASSERT_EQ(parts.size(), 1u);
  std::string header;
  AppendHeaderSection(&header, root);
  // The part is the header for the root, followed by fixed bytes around the root's CID, and
  // nothing else.
  EXPECT_EQ(Hex(parts[0]), Hex(header) + "28" + Hex(root.bytes()) + "0a020801");
  // A DAG that fits in one part splits into exactly the bytes CarStream writes.
  EXPECT_EQ(parts[0], *CarStream(dag.store, root));
}

TEST(SplitterEdgeTest, SameContentOnTwoPathsGoesIntoThePartsTwice) {
  DagFixture dag;
  const ipfs::Cid leaf = dag.Leaf("L", std::string(600, 'x'));
  const ipfs::Cid root = dag.Node("R", {{"a.txt", leaf}, {"b.txt", leaf}});
  // The single stream writes L only once, even though two links reach it.
  EXPECT_EQ(dag.BlockNames(*CarStream(dag.store, root), root), (Names{"R", "L"}));
  const std::vector<std::string> one = AllParts(dag.store, root, kTargetPartSize);
  ASSERT_EQ(one.size(), 1u);
  // The splitter writes L once per path, so a part can be longer than the single stream.
  EXPECT_EQ(dag.BlockNames(one[0], root), (Names{"R", "L", "L"}));
  const std::vector<std::string> two = AllParts(dag.store, root, 900);
  // With target 900, the two 600-byte copies of L alone make 1200 bytes. The second copy closes
  // the part, so the last part is the chain R alone.
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(dag.BlockNames(two[0], root), (Names{"R", "L", "L"}));
  EXPECT_EQ(dag.BlockNames(two[1], root), (Names{"R"}));
}

TEST(SplitterEdgeTest, MissingBlockFailsCreation) {
  DagFixture dag;
  // The absent block M sits two levels below R, yet Create already fails; the walk reaches it
  // while planning, before any part is drawn.
  const ipfs::Cid deep = dag.Node("N", {{"x", dag.Leaf("L", "x")}, {"y", dag.Absent("M")}});
  const ipfs::Cid root = dag.Node("R", {{"n", deep}});
  struct Case {
    const char* name;
    ipfs::Cid root;
  };
  const Case cases[] = {{"missing leaf below", root}, {"missing root", dag.Absent("R2")}};
  for (const Case& c : cases) {
    auto splitter = Splitter::Create(dag.store, c.root, kTargetPartSize);
    ASSERT_FALSE(splitter.ok()) << c.name;
    EXPECT_EQ(splitter.error().message(), ipfs::BlockStore::kNotFound) << c.name;
  }
}

TEST(SplitterEdgeTest, LeafChangedOnDiskFailsItsPartAndEveryLaterRequest) {
  const std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / "velmora_splitter_leaf";
  std::filesystem::create_directories(dir);
  const std::filesystem::path file = dir / "data.bin";
  const std::string original = std::string(1500, 'a') + std::string(1500, 'c');
  std::ofstream(file, std::ios::binary) << original;

  DagFixture dag;
  const ipfs::Cid first = ipfs::Cid::Sum(ipfs::kCodecRaw, original.substr(0, 1500));
  const ipfs::Cid second = ipfs::Cid::Sum(ipfs::kCodecRaw, original.substr(1500));
  // Both leaves are stored as references into one file, by offset and length, so their bytes are
  // read from disk when a part is written.
  auto path = std::make_shared<const std::string>(file.string());
  dag.store.PutFileRef(first, path, 0, 1500);
  dag.store.PutFileRef(second, path, 1500, 1500);
  const ipfs::Cid root = dag.Node("R", {{"", first}, {"", second}});

  // The plan is made while the file still holds the original bytes.
  auto splitter = Splitter::Create(dag.store, root, 1600);
  ASSERT_TRUE(splitter.ok()) << splitter.error().message();
  ASSERT_EQ((*splitter)->part_count(), 3u);
  // Only the second half is rewritten, so the first leaf still matches its CID and its part comes
  // out whole.
  std::ofstream(file, std::ios::binary | std::ios::trunc) << original.substr(0, 1500) << std::string(1500, 'b');
  auto part = (*splitter)->Next();
  ASSERT_TRUE(part.ok() && part->has_value());
  EXPECT_EQ(dag.BlockNames(**part, root), (Names{"R", first.String()}));
  // The error names the expected CID and the CID of the bytes actually read.
  const std::string expected = "mismatch in content integrity, name: " + second.String() +
                               ", data: " + ipfs::Cid::Sum(ipfs::kCodecRaw, std::string(1500, 'b')).String();
  // Once a part has failed, later Next calls keep returning the same error rather than moving on.
  for (int i = 0; i < 2; ++i) {
    auto failed = (*splitter)->Next();
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().message(), expected);
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace velmora::car
