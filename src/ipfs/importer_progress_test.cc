// What the importer reports into its progress counts: every file read to
// its end and every byte read, empty files and files of several chunks
// alike, and the same DAG as an import that reports nothing.
#include <gtest/gtest.h>

#include <string>

#include "base/progress_counts.h"
#include "base/slash_path.h"
#include "ipfs/import_test_util.h"

namespace velmora::ipfs {
namespace {

using testing::ImportRoot;
using testing::TempTree;

TEST(ImporterProgress, CountsFilesAndBytesOfATree) {
  TempTree tree;
  tree.File("site/index.html", "<h1>hi</h1>\n");
  tree.File("site/empty", "");
  tree.SparseFile("site/img/big.bin", 2 * kChunkSize + 7);
  tree.Dir("site/nothing");

  BlockStore store;
  base::ProgressCounts counts;
  auto item = platform::InputFile::Open(base::PathUtf8(tree.Path("site")));
  ASSERT_TRUE(item.ok());
  Importer importer(&store);
  importer.set_progress(&counts);
  ASSERT_TRUE(importer.Import(std::move(*item), "site", base::PathUtf8(tree.root())).ok());

  EXPECT_EQ(counts.items.load(), 3u);
  EXPECT_EQ(counts.bytes.load(), 12u + 2 * kChunkSize + 7);
  EXPECT_EQ(counts.bytes.load(), importer.bytes_read());

  BlockStore plain;
  auto root = ImportRoot(tree.Path("site"), &plain);
  ASSERT_TRUE(root.ok());
  EXPECT_TRUE(store.Get(*root).ok());
}

}  // namespace
}  // namespace velmora::ipfs
