/*
 * Tests the blocks table against a live PostgreSQL through the shared test fixture. The tests
 * cover one lookup returning the right indices and bytes, a later put leaving a stored block
 * unchanged, large data kept out of line without compression, and two uploads of the same blocks
 * at once finishing without a deadlock. Each test connects in SetUp. Blocks get CIDs that are
 * raw-codec sums of their data, so the same bytes always give the same row.
 */
#include "store/postgresql/blocks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <barrier>
#include <map>
#include <random>
#include <thread>

#include "ipfs/cid.h"
#include "store/postgresql/postgres_test_fixture.h"

namespace velmora::store::postgresql {
namespace {

using ipfs::Cid;

class PostgresBlocks : public PostgresTest {
 protected:
  void SetUp() override {
    PostgresTest::SetUp();
    c_ = Connect();
    ASSERT_NE(c_, nullptr);
  }

  // What FindBlocks reports, by index.
  std::map<std::size_t, std::string> Find(const std::vector<WantedBlock>& wanted) {
    std::map<std::size_t, std::string> found;
    base::Status status = FindBlocks(*c_, wanted, [&](std::size_t index, std::string_view data) {
      // Results are keyed by request index, so a failed emplace means FindBlocks reported one
      // index twice.
      EXPECT_TRUE(found.emplace(index, std::string(data)).second) << "twice: " << index;
      return base::OkStatus();
    });
    EXPECT_TRUE(status.ok()) << status.error().message();
    return found;
  }

  std::unique_ptr<Connection> c_;
};

std::string RandomBytes(std::size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  std::mt19937 gen(seed);
  // The generator is seeded, so each seed gives the same bytes on every run; each char keeps the
  // low byte of a 32-bit output.
  for (char& c : bytes) c = static_cast<char>(gen());
  return bytes;
}

TEST_F(PostgresBlocks, OneLookupFindsManyBlocksWithTheBytesAskedFor) {
  // The blocks run from empty data up to one MiB, to check that both ends pass through the binary
  // arrays intact.
  const std::vector<std::string> data = {"", "x", RandomBytes(1 << 20, 1), RandomBytes(300, 2)};
  std::vector<Cid> cids;
  std::vector<BlockRow> rows;
  for (const std::string& d : data) cids.push_back(Cid::Sum(ipfs::kCodecRaw, d));
  for (std::size_t i = 0; i < data.size(); ++i) rows.push_back({cids[i].bytes(), data[i]});
  ASSERT_TRUE(PutBlocks(*c_, rows).ok());

  const Cid absent = Cid::Sum(ipfs::kCodecRaw, "absent");
  std::map<std::size_t, std::string> found = Find({{cids[0].bytes(), true},
                                                   {absent.bytes(), true},
                                                   {cids[2].bytes(), true},
                                                   {cids[3].bytes(), false},
                                                   {cids[1].bytes(), true}});
  // Index 1 is the absent CID, so it has no entry; index 3 is stored but its bytes are not wanted,
  // so it maps to ""; index 4 asks for cids[1], whose data is "x".
  const std::map<std::size_t, std::string> expected = {{0, ""}, {2, data[2]}, {3, ""}, {4, "x"}};
  EXPECT_EQ(found, expected);
  // An empty request sends arrays with zero dimensions, and it must yield no rows rather than
  // fail.
  EXPECT_TRUE(Find({}).empty());
}

TEST_F(PostgresBlocks, AStoredBlockStaysAsItIs) {
  const Cid cid = Cid::Sum(ipfs::kCodecRaw, "first");
  ASSERT_TRUE(PutBlocks(*c_, {{cid.bytes(), "first"}}).ok());
  // The same CID again, also twice in one put: the row stays.
  ASSERT_TRUE(PutBlocks(*c_, {{cid.bytes(), "other"}, {cid.bytes(), "third"}}).ok());
  EXPECT_EQ(Find({{cid.bytes(), true}}), (std::map<std::size_t, std::string>{{0, "first"}}));
  // One row shows that the duplicate within a single put did not fail the statement, and that no
  // second row appeared.
  EXPECT_EQ(Sql("SELECT count(*) FROM blocks"), "1\n");
}

TEST_F(PostgresBlocks, LargeBlocksLieOutOfLineUncompressed) {
  // Zeros would shrink to almost nothing if the column were compressed.
  const std::string zeros(256 << 10, '\0');
  const Cid cid = Cid::Sum(ipfs::kCodecRaw, zeros);
  ASSERT_TRUE(PutBlocks(*c_, {{cid.bytes(), zeros}}).ok());
  // Zeros of 256 KiB measuring at least 262144 bytes in the column show they were stored at full
  // size.
  EXPECT_EQ(Sql("SELECT coalesce(pg_column_compression(data), 'none'), pg_column_size(data) >= 262144 FROM blocks"),
            "none|t\n");
  // The table's TOAST relation holds at least that many bytes, so the data lies out of line.
  EXPECT_EQ(Sql("SELECT pg_relation_size(reltoastrelid) >= 262144 FROM pg_class WHERE relname = 'blocks'"), "t\n");
}

// Two uploads that store the same blocks at once, each given them in
// another order, take the rows' locks in one order: neither waits on the
// other in a circle (which PostgreSQL would end with "deadlock detected").
TEST_F(PostgresBlocks, UploadsOfTheSameBlocksAtOnceNeverDeadlock) {
  std::unique_ptr<Connection> other = Connect();
  ASSERT_NE(other, nullptr);
  constexpr int kRounds = 8;
  constexpr int kBlocks = 2000;
  // Both threads meet here before each round's PutBlocks, so the two statements overlap.
  std::barrier start(2);
  auto upload = [&](Connection& c, bool reversed) {
    for (int round = 0; round < kRounds; ++round) {
      std::vector<std::string> data;
      std::vector<Cid> cids;
      for (int i = 0; i < kBlocks; ++i) {
        // The data includes the round, so every round stores new rows: 8 × 2000 = 16000 in all.
        data.push_back(std::to_string(round) + "/" + std::to_string(i));
        cids.push_back(Cid::Sum(ipfs::kCodecRaw, data.back()));
      }
      std::vector<BlockRow> rows;
      for (int i = 0; i < kBlocks; ++i) rows.push_back({cids[i].bytes(), data[i]});
      // Given in reverse, PutBlocks must still sort the blocks into the same CID order as the
      // other thread's.
      if (reversed) std::reverse(rows.begin(), rows.end());
      start.arrive_and_wait();
      base::Status status = PutBlocks(c, rows);
      EXPECT_TRUE(status.ok()) << status.error().message();
    }
  };
  std::thread second([&] { upload(*other, true); });
  upload(*c_, false);
  second.join();
  // Every block of every round is stored exactly once, though both threads put it.
  EXPECT_EQ(Sql("SELECT count(*) FROM blocks"), std::to_string(kRounds * kBlocks) + "\n");
}

}  // namespace
}  // namespace velmora::store::postgresql
