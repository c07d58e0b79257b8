// Symbolic links as POSIX systems make them.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/input_file.h"
#include "tests/support/scratch_dir.h"

namespace velmora::platform {
namespace {

TEST(InputFileLinksTest, ListsEntriesWithoutFollowingLinks) {
  velmora::testing::ScratchDir dir("velmora-input-file-");
  std::filesystem::create_directory(dir.path() / "sub");
  std::ofstream(dir.path() / ".hidden") << "h";
  std::filesystem::create_directory_symlink(dir.path() / "sub", dir.path() / "dirlink");
  auto d = InputFile::Open(dir.str());
  ASSERT_TRUE(d.ok());
  EXPECT_TRUE((*d)->is_directory());
  auto entries = (*d)->List();
  ASSERT_TRUE(entries.ok());
  std::sort(entries->begin(), entries->end(),
            [](const ListedEntry& a, const ListedEntry& b) { return a.name < b.name; });
  ASSERT_EQ(entries->size(), 3u);
  EXPECT_EQ((*entries)[0].name, ".hidden");
  EXPECT_FALSE((*entries)[0].is_directory);
  EXPECT_EQ((*entries)[1].name, "dirlink");
  EXPECT_FALSE((*entries)[1].is_directory);
  EXPECT_EQ((*entries)[2].name, "sub");
  EXPECT_TRUE((*entries)[2].is_directory);

  auto via_link = InputFile::Open(dir.str() + "/dirlink");
  ASSERT_TRUE(via_link.ok());
  EXPECT_TRUE((*via_link)->is_directory()) << "opening follows the link";
  char buffer[8];
  EXPECT_FALSE((*via_link)->ReadFull(buffer, sizeof buffer).ok()) << "a directory is no byte stream";
}

}  // namespace
}  // namespace velmora::platform
