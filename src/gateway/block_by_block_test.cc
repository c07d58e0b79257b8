// A client that trusts nothing but a root's CID fetches deployed sites from
// the gateway one raw block at a time, checking each, and gets every file
// byte for byte: the example site and a directory large enough to be
// sharded. CARs of the sharded directory carry what a client needs to
// check a path through it.
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "car/car_reader.h"
#include "gateway/gateway_fixture_test.h"
#include "tests/support/verifying_fetch.h"

namespace velmora::gateway {
namespace {

namespace fs = std::filesystem;

std::map<std::string, std::string> FilesBelow(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    files[fs::relative(entry.path(), dir).generic_string()] = bytes.str();
  }
  return files;
}

fs::path ExampleSite() { return fs::path(VELMORA_SOURCE_DIR) / "examples" / "site" / "public"; }

class BlockByBlockTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    f_ = new Fixture;
    for (int i = 0; i < kEntries; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "entry-%05d.txt", i);
      f_->tree.File(std::string("big/") + name, name);
    }
    f_->sharded = testing::AddRoot(f_->tree, "big", &f_->store, &f_->catalog);
    auto site = ipfs::testing::ImportRoot(ExampleSite(), &f_->store);
    ASSERT_TRUE(site.ok());
    f_->site = *site;
    f_->catalog.Commit(f_->store, f_->site);
  }
  static void TearDownTestSuite() { delete f_; }

  static base::Result<std::string> FetchRaw(const ipfs::Cid& cid) {
    Gateway gateway(&f_->store, &f_->catalog, "localhost");
    const testing::Answer answer = testing::Send(gateway, {"GET", "127.0.0.1", "/ipfs/" + cid.String() + "?format=raw", {}});
    if (answer.status != 200) return base::Error("status " + std::to_string(answer.status));
    if (answer.Header("Content-Type") != "application/vnd.ipld.raw") return base::Error("not a raw block");
    return answer.body;
  }

  static constexpr int kEntries = 5958;
  struct Fixture {
    ipfs::testing::TempTree tree;
    ipfs::BlockStore store;
    testing::FakeCatalog catalog;
    ipfs::Cid sharded;
    ipfs::Cid site;
  };
  static inline Fixture* f_ = nullptr;
};

TEST_F(BlockByBlockTest, ExampleSite) {
  auto fetched = ::velmora::testing::FetchVerified(FetchRaw, f_->site);
  ASSERT_TRUE(fetched.ok()) << fetched.error().message();
  EXPECT_EQ(fetched->files, FilesBelow(ExampleSite()));
}

TEST_F(BlockByBlockTest, ShardedDirectory) {
  ASSERT_EQ(ipfs::LoadNode(f_->store, f_->sharded)->data.type, ipfs::UnixfsType::kHamtShard);
  auto fetched = ::velmora::testing::FetchVerified(FetchRaw, f_->sharded);
  ASSERT_TRUE(fetched.ok()) << fetched.error().message();
  EXPECT_EQ(fetched->files, FilesBelow(f_->tree.Path("big")));
  EXPECT_EQ(fetched->files.size(), static_cast<std::size_t>(kEntries));
  EXPECT_GT(fetched->blocks, static_cast<std::size_t>(kEntries));  // the entries and the shards
}

TEST_F(BlockByBlockTest, AClientThatIsLiedToNotices) {
  // The same client against a gateway that swaps one block's bytes.
  const ipfs::Cid victim = ipfs::ResolvePath(f_->store, f_->site, {"index.html"})->cid;
  auto lying = [&victim](const ipfs::Cid& cid) -> base::Result<std::string> {
    auto bytes = FetchRaw(cid);
    if (bytes.ok() && cid == victim) return std::string("<p>forged</p>");
    return bytes;
  };
  auto fetched = ::velmora::testing::FetchVerified(lying, f_->site);
  ASSERT_FALSE(fetched.ok());
  EXPECT_EQ(fetched.error().message(), "block " + victim.String() + " does not match its CID");
}

TEST_F(BlockByBlockTest, CarsOfAShardedDirectory) {
  Gateway gateway(&f_->store, &f_->catalog, "localhost");
  const auto car = [&gateway](const std::string& target) {
    const testing::Answer answer = testing::Send(gateway, {"GET", "127.0.0.1", target, {}});
    EXPECT_EQ(answer.status, 200);
    return answer.body;
  };
  const std::string root = f_->sharded.String();
  // The directory as an entity: its shards and none of its entries.
  std::string bytes = car("/ipfs/" + root + "?format=car&dag-scope=entity");
  auto entity = car::ReadCar(bytes);
  ASSERT_TRUE(entity.ok()) << entity.error().message();
  EXPECT_GT(entity->blocks.size(), 1u);
  for (const car::Block& block : entity->blocks) {
    EXPECT_EQ(ipfs::LoadNode(f_->store, block.cid)->data.type, ipfs::UnixfsType::kHamtShard);
  }
  // One entry through the shards: each block links the next, and the last
  // is the entry.
  bytes = car("/ipfs/" + root + "/entry-01234.txt?format=car&dag-scope=block");
  auto path = car::ReadCar(bytes);
  ASSERT_TRUE(path.ok()) << path.error().message();
  ASSERT_GE(path->blocks.size(), 2u);
  EXPECT_EQ(path->root, f_->sharded);
  EXPECT_EQ(path->blocks.front().cid, f_->sharded);
  for (std::size_t i = 0; i + 1 < path->blocks.size(); ++i) {
    const auto node = ipfs::LoadNode(f_->store, path->blocks[i].cid);
    bool links_next = false;
    for (const ipfs::Link& link : node->links) links_next = links_next || link.cid == path->blocks[i + 1].cid;
    EXPECT_TRUE(links_next) << i;
  }
  EXPECT_EQ(path->blocks.back().data, "entry-01234.txt");
}

}  // namespace
}  // namespace velmora::gateway
