// The cache of small blocks: what it keeps, what it passes through, what it
// lets go first, and that it never answers with another block's bytes.
#include "ipfs/block_cache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace velmora::ipfs {
namespace {

// A source that counts its reads per block and can gain blocks later.
class CountingSource : public BlockSource {
 public:
  Cid Add(const std::string& data) {
    Cid cid = Cid::Sum(kCodecRaw, data);
    std::lock_guard<std::mutex> lock(mu_);
    blocks_[cid] = data;
    return cid;
  }
  base::Result<std::string> Get(const Cid& cid) const override {
    std::lock_guard<std::mutex> lock(mu_);
    ++reads_[cid];
    auto found = blocks_.find(cid);
    if (found == blocks_.end()) return base::Error(kNotFound);
    return found->second;
  }
  int Reads(const Cid& cid) const {
    std::lock_guard<std::mutex> lock(mu_);
    return reads_[cid];
  }

 private:
  mutable std::mutex mu_;
  std::map<Cid, std::string> blocks_;
  mutable std::map<Cid, int> reads_;
};

TEST(BlockCache, KeepsSmallBlocksAndPassesLargeOnesThrough) {
  CountingSource source;
  const Cid small = source.Add(std::string(100, 's'));
  const Cid large = source.Add(std::string(101, 'l'));
  BlockCache cache(source, 1000, 100);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(cache.Get(small).value(), std::string(100, 's'));
    EXPECT_EQ(cache.Get(large).value(), std::string(101, 'l'));
  }
  EXPECT_EQ(source.Reads(small), 1);
  EXPECT_EQ(source.Reads(large), 3);
}

TEST(BlockCache, LetsTheLeastRecentlyUsedGoFirst) {
  CountingSource source;
  const Cid a = source.Add(std::string(40, 'a'));
  const Cid b = source.Add(std::string(40, 'b'));
  const Cid c = source.Add(std::string(40, 'c'));
  BlockCache cache(source, 100, 100);  // room for two
  ASSERT_TRUE(cache.Get(a).ok());
  ASSERT_TRUE(cache.Get(b).ok());
  ASSERT_TRUE(cache.Get(a).ok());  // a is now the more recent
  ASSERT_TRUE(cache.Get(c).ok());  // b goes
  ASSERT_TRUE(cache.Get(a).ok());
  ASSERT_TRUE(cache.Get(c).ok());
  EXPECT_EQ(source.Reads(a), 1);
  EXPECT_EQ(source.Reads(c), 1);
  EXPECT_EQ(cache.Get(b).value(), std::string(40, 'b'));
  EXPECT_EQ(source.Reads(b), 2);
}

TEST(BlockCache, AMissingBlockIsAskedForAgain) {
  CountingSource source;
  BlockCache cache(source, 1000, 100);
  const Cid later = Cid::Sum(kCodecRaw, "later");
  base::Result<std::string> absent = cache.Get(later);
  ASSERT_FALSE(absent.ok());
  EXPECT_EQ(absent.error().message(), BlockSource::kNotFound);
  source.Add("later");
  EXPECT_EQ(cache.Get(later).value(), "later");
}

TEST(BlockCache, ThreadsSharingItEachGetTheBlockTheyAskFor) {
  CountingSource source;
  std::vector<Cid> cids;
  for (int i = 0; i < 64; ++i) cids.push_back(source.Add("block " + std::to_string(i)));
  BlockCache cache(source, 400, 100);  // too small for all: blocks come and go
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 200; ++round) {
        const int i = (round * 7 + t * 13) % 64;
        base::Result<std::string> got = cache.Get(cids[i]);
        if (!got.ok() || *got != "block " + std::to_string(i)) ++wrong;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace velmora::ipfs
