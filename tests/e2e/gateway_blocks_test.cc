// A client that trusts nothing but a root's CID fetches sites deployed with
// the real velmora from velmora-service one raw block at a time, checking
// each against its CID, and gets every file byte for byte: the example site
// (by the subdomain form, asking with Accept) and a directory of 5,958
// files, which the importer shards (by the path form, asking with
// ?format=raw).
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "tests/e2e/gateway_fixture.h"
#include "tests/support/verifying_fetch.h"

namespace velmora::testing {
namespace {

namespace fs = std::filesystem;

std::map<std::string, std::string> FilesBelow(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (entry.is_regular_file()) files[fs::relative(entry.path(), dir).generic_string()] = ReadText(entry.path());
  }
  return files;
}

class BlockByBlock : public GatewayTest {
 protected:
  // The raw block `cid` as the gateway answers it on `host` at `target`
  // with `headers`, failing on any other answer than a raw block.
  FetchBlock Raw(std::function<std::string(const ipfs::Cid&)> host, std::function<std::string(const ipfs::Cid&)> target,
                 httplib::Headers headers) {
    client_.set_keep_alive(true);
    client_.set_read_timeout(60);
    return [this, host, target, headers](const ipfs::Cid& cid) -> base::Result<std::string> {
      httplib::Headers sent = headers;
      sent.emplace("Host", host(cid));
      httplib::Result res = client_.Get(target(cid).c_str(), sent);
      if (!res) return base::Error("no answer for " + cid.String());
      if (res->status != 200) return base::Error(cid.String() + " answered " + std::to_string(res->status));
      if (res->get_header_value("Content-Type") != "application/vnd.ipld.raw") {
        return base::Error(cid.String() + " is no raw block: " + res->get_header_value("Content-Type"));
      }
      if (res->get_header_value("Cache-Control") != "public, max-age=29030400, immutable") {
        return base::Error(cid.String() + " is not answered as immutable");
      }
      return res->body;
    };
  }

  httplib::Client client_{service_->url()};
};

TEST_F(BlockByBlock, TheExampleSiteBySubdomain) {
  const std::string root = Deploy("demo", Example("site"), false);
  const FetchBlock fetch = Raw([this](const ipfs::Cid& cid) { return Host(cid.String() + ".ipfs.localhost"); },
                               [](const ipfs::Cid&) { return "/"; }, {{"Accept", "application/vnd.ipld.raw"}});
  base::Result<FetchedTree> fetched = FetchVerified(fetch, *ipfs::Cid::FromString(root));
  ASSERT_TRUE(fetched.ok()) << fetched.error().message();
  EXPECT_EQ(fetched->files, FilesBelow(Example("site")));
}

TEST_F(BlockByBlock, AShardedDirectoryByPath) {
  constexpr int kEntries = 5958;
  const fs::path dir = root_.path() / "many";
  fs::create_directories(dir);
  for (int i = 0; i < kEntries; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "entry-%05d.txt", i);
    WriteText(dir / name, std::string(name) + "\n");
  }
  const std::string root = Deploy("many", dir, false);
  const FetchBlock fetch = Raw([this](const ipfs::Cid&) { return Host("127.0.0.1"); },
                               [](const ipfs::Cid& cid) { return "/ipfs/" + cid.String() + "?format=raw"; }, {});
  base::Result<FetchedTree> fetched = FetchVerified(fetch, *ipfs::Cid::FromString(root));
  ASSERT_TRUE(fetched.ok()) << fetched.error().message();
  EXPECT_EQ(fetched->files.size(), static_cast<std::size_t>(kEntries));
  EXPECT_EQ(fetched->files, FilesBelow(dir));
  EXPECT_GT(fetched->blocks, static_cast<std::size_t>(kEntries) + 1);  // the files, the root and its shards
}

}  // namespace
}  // namespace velmora::testing
