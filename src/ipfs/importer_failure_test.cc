// Files that change after the import: a leaf kept as a reference is read
// again for its part and must still match its CID.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "ipfs/import_test_util.h"
#include "ipfs/importer.h"

namespace velmora::ipfs {
namespace {

using testing::ImportRoot;
using testing::Node;
using testing::TempTree;

TEST(ImporterSourcesTest, FileChangedAfterImportFailsItsLeafCheck) {
  TempTree tree;
  std::string content = std::string(1048576, 'a') + std::string(1048576, 'c');
  const auto path = tree.File("f.bin", content);
  BlockStore store;
  auto root = ImportRoot(path, &store);
  ASSERT_TRUE(root.ok());
  const PbNode file = Node(store, Node(store, *root).links.at(0).cid);
  ASSERT_EQ(file.links.size(), 2u);
  const Cid first = file.links[0].cid;
  const Cid second = file.links[1].cid;
  ASSERT_TRUE(store.Get(second).ok());

  content[1048576 + 5] = 'b';
  tree.File("f.bin", content);
  EXPECT_TRUE(store.Get(first).ok()) << "the first chunk did not change";
  auto changed = store.Get(second);
  ASSERT_FALSE(changed.ok());
  EXPECT_EQ(changed.error().message(),
            "mismatch in content integrity, name: " + second.String() +
                ", data: " + Cid::Sum(kCodecRaw, content.substr(1048576)).String());
}

}  // namespace
}  // namespace velmora::ipfs
