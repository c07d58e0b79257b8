// The splitter over DAGs made by the content import: the sizes and blocks of
// the parts of files of 1 MiB chunks.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "car/car_writer.h"
#include "car/dag_fixture_test.h"
#include "car/splitter.h"
#include "gtest/gtest.h"
#include "ipfs/importer.h"
#include "platform/input_file.h"

namespace velmora::car {
namespace {

// The chunk size the expectations assume the importer cuts files into; ImportBigBin recomputes
// each leaf's CID from slices of this length.
constexpr std::size_t kChunk = 1048576;

// `size` bytes in which no two 1 MiB chunks are alike.
std::string DistinctChunks(std::size_t size) {
  std::string bytes(size, '\0');
  std::uint64_t x = 0x9e3779b97f4a7c15u;
  // Each 8-byte step advances a 64-bit xorshift state and writes its bytes low byte first. The
  // last step writes only the bytes that remain when size is not a multiple of eight.
  for (std::size_t i = 0; i < size; i += 8) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    for (std::size_t j = 0; j < 8 && i + j < size; ++j) bytes[i + j] = static_cast<char>(x >> (8 * j));
  }
  return bytes;
}

class SplitterImportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The directory is named after the running test so that tests never share files. It is emptied
    // first in case an earlier run left it behind.
    dir_ = std::filesystem::path(::testing::TempDir()) /
           ("velmora_split_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Writes big.bin and imports it; names the wrapping directory "W", the
  // file node "F" and the leaves "1", "2", ... (a single leaf is the file's
  // node).
  ipfs::Cid ImportBigBin(const std::string& content) {
    // The stream is a temporary, so it is closed and flushed at the end of this statement, before
    // the file is opened for import.
    std::ofstream(dir_ / "big.bin", std::ios::binary) << content;
    auto item = platform::InputFile::Open((dir_ / "big.bin").string());
    // EXPECT is used rather than ASSERT because gtest's ASSERT macros only compile in functions
    // returning void.
    EXPECT_TRUE(item.ok());
    ipfs::Importer importer(&dag_.store);
    auto wrap = importer.Import(std::move(item).value(), "big.bin", dir_.string());
    EXPECT_TRUE(wrap.ok()) << wrap.error().message();
    dag_.Name(wrap->cid, "W");
    // F is the first link of W. For a one-chunk file that link is the leaf itself, and the loop
    // below then renames it "1".
    dag_.Name(dag_.store.Links(wrap->cid)->at(0).cid, "F");
    // Each leaf is found by hashing its chunk as a raw block. 26214401 bytes give i from 0 to 25,
    // so 26 leaves with the last holding one byte; 10485760 bytes give 10 leaves.
    for (std::size_t i = 0; i * kChunk < content.size(); ++i) {
      dag_.Name(ipfs::Cid::Sum(ipfs::kCodecRaw, std::string_view(content).substr(i * kChunk, kChunk)),
                std::to_string(i + 1));
    }
    return wrap->cid;
  }

  static std::vector<std::string> Leaves(int first, int last) {
    // The chain W, F followed by leaves first to last inclusive, so Leaves(21, 26) holds eight
    // names.
    std::vector<std::string> names{"W", "F"};
    for (int i = first; i <= last; ++i) names.push_back(std::to_string(i));
    return names;
  }

  std::filesystem::path dir_;
  testing::DagFixture dag_;
};

struct Expected {
  std::uint64_t size;
  std::vector<std::string> blocks;
};

void ExpectParts(const testing::DagFixture& dag, const ipfs::Cid& root, const std::vector<Expected>& expected) {
  auto splitter = Splitter::Create(dag.store, root, kTargetPartSize);
  ASSERT_TRUE(splitter.ok()) << splitter.error().message();
  // The plan's part count is checked before any part is drawn.
  EXPECT_EQ((*splitter)->part_count(), expected.size());
  std::uint64_t total = 0;
  for (const Expected& e : expected) {
    auto part = (*splitter)->Next();
    ASSERT_TRUE(part.ok()) << part.error().message();
    ASSERT_TRUE(part->has_value());
    EXPECT_EQ((*part)->size(), e.size);
    EXPECT_EQ(dag.BlockNames(**part, root), e.blocks);
    total += e.size;
  }
  EXPECT_EQ((*splitter)->total_bytes(), total);
  // After the last part, Next must keep reporting the end, twice in a row.
  for (int i = 0; i < 2; ++i) {
    auto end = (*splitter)->Next();
    ASSERT_TRUE(end.ok());
    EXPECT_FALSE(end->has_value());
  }
}

TEST_F(SplitterImportTest, BigBinOf25ChunksAndOneByte) {
  // 26214401 is 25 × 1048576 + 1.
  const ipfs::Cid root = ImportBigBin(DistinctChunks(26214401));
  auto stream = CarStream(dag_.store, root);
  ASSERT_TRUE(stream.ok());
  EXPECT_EQ(stream->size(), 26216910u);
  EXPECT_EQ(dag_.BlockNames(*stream, root), Leaves(1, 26));
  // Each part repeats W and F and is a CAR of its own, so the parts add up to 26219904 bytes, 2994
  // more than the single stream.
  ExpectParts(dag_, root, {{10487647, Leaves(1, 10)}, {10487647, Leaves(11, 20)}, {5244610, Leaves(21, 26)}});
}

TEST_F(SplitterImportTest, BigBinOfExactlyTenChunks) {
  // The tenth leaf closes the first part, so a second part holding only the chain W, F follows.
  const ipfs::Cid root = ImportBigBin(DistinctChunks(10485760));
  ExpectParts(dag_, root, {{10486851, Leaves(1, 10)}, {701, {"W", "F"}}});
}

TEST_F(SplitterImportTest, SingleSmallFile) {
  const ipfs::Cid root = ImportBigBin("hello");
  auto stream = CarStream(dag_.store, root);
  ASSERT_TRUE(stream.ok());
  // A file of one chunk is the leaf itself, right under the wrapping directory.
  EXPECT_EQ(dag_.BlockNames(*stream, root), (std::vector<std::string>{"W", "1"}));
  ExpectParts(dag_, root, {{stream->size(), {"W", "1"}}});
  auto splitter = Splitter::Create(dag_.store, root, kTargetPartSize);
  ASSERT_TRUE(splitter.ok());
  // A DAG that fits in one part gives exactly the single stream's bytes.
  EXPECT_EQ(**(*splitter)->Next(), *stream);
}

}  // namespace
}  // namespace velmora::car
