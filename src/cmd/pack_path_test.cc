#include "cmd/pack_path.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

namespace velmora::cmd {
namespace {

class PackPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("velmora_pack_path_" + std::string(
                ::testing::UnitTest::GetInstance()->current_test_info()->name()) +
            "_" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    old_cwd_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
  }
  void TearDown() override {
    std::filesystem::current_path(old_cwd_);
    std::filesystem::remove_all(dir_);
  }

  // Runs packPath and returns what it printed.
  std::string Pack(const std::string& path, base::Result<PackedPath>* result) {
    ::testing::internal::CaptureStdout();
    *result = packPath(path);
    return ::testing::internal::GetCapturedStdout();
  }

  std::filesystem::path dir_;
  std::filesystem::path old_cwd_;
};

TEST_F(PackPathTest, DirectoryRootIsTheDirectoryItself) {
  std::filesystem::create_directory(dir_ / "site");
  base::Result<PackedPath> packed = base::Error("unset");
  EXPECT_EQ(Pack("site", &packed),
            "🚚 Packing data...\n"
            "🚚 Root CID generated bafybeiczsscdsbs7ffqz55asqdf3smv6klcw3gofszvwlyarci47bgf354\n");
  ASSERT_TRUE(packed.ok());
  EXPECT_EQ(packed->name, "site");
  EXPECT_EQ(packed->root.String(), "bafybeiczsscdsbs7ffqz55asqdf3smv6klcw3gofszvwlyarci47bgf354");
  EXPECT_TRUE(packed->store->Has(packed->root));
}

TEST_F(PackPathTest, FileRootIsTheWrappingDirectory) {
  std::ofstream(dir_ / "a.txt").close();
  base::Result<PackedPath> packed = base::Error("unset");
  EXPECT_EQ(Pack((dir_ / "x" / ".." / "a.txt").string() + "/", &packed),
            "🚚 Packing data...\n"
            "🚚 Root CID generated bafybeic7sv7fyq7xngncwsjatdnsqpa7rtfy2gug6frxarlhlcmkryad54\n");
  ASSERT_TRUE(packed.ok());
  EXPECT_EQ(packed->name, "a.txt");
}

TEST_F(PackPathTest, MissingPathShowsTheCleanedAbsolutePath) {
  base::Result<PackedPath> packed = base::Error("unset");
  EXPECT_EQ(Pack("./sub/../missing", &packed),
            "🚚 Packing data...\n"
            "❌ Cannot read file/directory " + (dir_ / "missing").string() + "\n");
  ASSERT_FALSE(packed.ok());
  EXPECT_EQ(packed.error().message(), "cannot read file/directory");
}

TEST_F(PackPathTest, FailureInsideTheImportIsRootAddr) {
  std::filesystem::create_directories(dir_ / "site" / "css");
  std::filesystem::create_directories(dir_ / "other");
  std::filesystem::create_directory_symlink(dir_ / "other", dir_ / "site" / "css" / "link");
  base::Result<PackedPath> packed = base::Error("unset");
  EXPECT_EQ(Pack("site", &packed),
            "🚚 Packing data...\n"
            "❌ An internal error occurred (ra)\n");
  ASSERT_FALSE(packed.ok());
  EXPECT_EQ(packed.error().message(), "root addr");
}

}  // namespace
}  // namespace velmora::cmd
