// Helpers for the import tests: a temporary directory and an import that
// picks the root CID the way the pin road does.
#ifndef VELMORA_IPFS_IMPORT_TEST_UTIL_H_
#define VELMORA_IPFS_IMPORT_TEST_UTIL_H_

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "base/slash_path.h"
#include "ipfs/block_store.h"
#include "ipfs/dag_pb.h"
#include "ipfs/importer.h"
#include "platform/input_file.h"
#include "tests/support/scratch_dir.h"

namespace velmora::ipfs::testing {

class TempTree {
 public:
  const std::filesystem::path& root() const { return dir_.path(); }
  std::filesystem::path Path(const std::string& rel) const { return dir_.path() / base::Utf8Path(rel); }

  std::filesystem::path File(const std::string& rel, const std::string& content) const {
    const auto p = Path(rel);
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
    return p;
  }
  // A file of `size` zero bytes that takes no disk space.
  std::filesystem::path SparseFile(const std::string& rel, std::uintmax_t size) const {
    const auto p = File(rel, "");
    std::filesystem::resize_file(p, size);
    return p;
  }
  std::filesystem::path Dir(const std::string& rel) const {
    const auto p = Path(rel);
    std::filesystem::create_directories(p);
    return p;
  }

 private:
  velmora::testing::ScratchDir dir_{"velmora-import-"};
};

// Imports `path` as the pin road does, under `rules`, and returns the root:
// the directory's own node for a directory, the wrapping directory for
// anything else.
inline base::Result<Cid> ImportRoot(const std::filesystem::path& path, BlockStore* store, unsigned threads = 0,
                                    ImportRules rules = {}) {
  auto item = platform::InputFile::Open(base::PathUtf8(path));
  if (!item.ok()) return item.error();
  const bool is_directory = (*item)->is_directory();
  const std::string name = base::PathUtf8(path.filename());
  Importer importer(store, threads);
  auto wrapping = importer.Import(std::move(*item), name, base::PathUtf8(path.parent_path()), std::move(rules));
  if (!wrapping.ok()) return wrapping.error();
  if (!is_directory) return wrapping->cid;
  auto root = importer.StagingRoot();
  if (!root.ok()) return root.error();
  const StagingEntry* entry = (*root)->Find(name);
  if (entry == nullptr) return base::Error("no entry");
  return entry->cid;
}

// The decoded dag-pb node `cid` of `store`; fails the test when absent.
inline PbNode Node(const BlockStore& store, const Cid& cid) {
  auto bytes = store.Get(cid);
  EXPECT_TRUE(bytes.ok()) << cid.String();
  if (!bytes.ok()) return {};
  auto node = DecodeDagPb(*bytes);
  EXPECT_TRUE(node.ok()) << cid.String();
  return node.ok() ? *node : PbNode{};
}

}  // namespace velmora::ipfs::testing

#endif  // VELMORA_IPFS_IMPORT_TEST_UTIL_H_
