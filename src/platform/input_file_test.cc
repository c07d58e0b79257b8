#include "platform/input_file.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

namespace velmora::platform {
namespace {

class InputFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("velmora_input_file_" +
            std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" +
            std::to_string(::getpid()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string P(const std::string& rel) const { return (dir_ / rel).string(); }

  std::filesystem::path dir_;
};

TEST_F(InputFileTest, ListsEntriesWithoutFollowingLinks) {
  std::filesystem::create_directory(dir_ / "sub");
  std::ofstream(dir_ / ".hidden") << "h";
  std::filesystem::create_directory_symlink(dir_ / "sub", dir_ / "dirlink");
  auto d = InputFile::Open(dir_.string());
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

  auto via_link = InputFile::Open(P("dirlink"));
  ASSERT_TRUE(via_link.ok());
  EXPECT_TRUE((*via_link)->is_directory()) << "opening follows the link";
  char buffer[8];
  EXPECT_FALSE((*via_link)->ReadFull(buffer, sizeof buffer).ok()) << "a directory is no byte stream";
}

TEST_F(InputFileTest, ReadsUntilTheEnd) {
  std::ofstream(dir_ / "f") << "0123456789";
  auto f = InputFile::Open(P("f"));
  ASSERT_TRUE(f.ok());
  EXPECT_TRUE((*f)->is_regular());
  EXPECT_FALSE((*f)->is_directory());
  char buffer[4];
  std::string got;
  for (;;) {
    auto n = (*f)->ReadFull(buffer, sizeof buffer);
    ASSERT_TRUE(n.ok());
    got.append(buffer, *n);
    if (*n < sizeof buffer) break;
  }
  EXPECT_EQ(got, "0123456789");
}

TEST_F(InputFileTest, ErrorsNameTheOperationAndPath) {
  auto missing = InputFile::Open(P("missing"));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message(), "open " + P("missing") + ": no such file or directory");
  auto range = ReadFileRange(P("missing"), 0, 1);
  ASSERT_FALSE(range.ok());
  EXPECT_EQ(range.error().message(), "open " + P("missing") + ": no such file or directory");
}

TEST_F(InputFileTest, ReadFileRangeGivesFewerBytesPastTheEnd) {
  std::ofstream(dir_ / "f") << "0123456789";
  EXPECT_EQ(*ReadFileRange(P("f"), 2, 3), "234");
  EXPECT_EQ(*ReadFileRange(P("f"), 8, 5), "89");
  EXPECT_EQ(*ReadFileRange(P("f"), 20, 5), "");
}

}  // namespace
}  // namespace velmora::platform
