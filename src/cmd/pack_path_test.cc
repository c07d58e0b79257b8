/*
 * Runs packPath end to end with a scratch directory as the working directory, and checks the exact
 * standard output and the returned PackedPath. The expected CIDs pin down the DAG built for an
 * empty directory and for a wrapped empty file.
 */
#include "cmd/pack_path.h"

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "base/slash_path.h"
#include "tests/support/scratch_dir.h"

namespace velmora::cmd {
namespace {

class PackPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    old_cwd_ = std::filesystem::current_path();
    // Relative paths in the tests resolve inside the scratch directory; TearDown restores the old
    // working directory so later tests are not affected.
    std::filesystem::current_path(dir_.path());
  }
  void TearDown() override { std::filesystem::current_path(old_cwd_); }

  // Runs packPath and returns what it printed.
  std::string Pack(const std::string& path, base::Result<PackedPath>* result) {
    ::testing::internal::CaptureStdout();
    *result = packPath(path);
    return ::testing::internal::GetCapturedStdout();
  }

  std::filesystem::path old_cwd_;
  // The scratch directory is a member, so it exists before SetUp makes it the working directory.
  velmora::testing::ScratchDir dir_{"velmora-pack-path-"};
};

TEST_F(PackPathTest, DirectoryRootIsTheDirectoryItself) {
  std::filesystem::create_directory(dir_.path() / "site");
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
  std::ofstream(dir_.path() / "a.txt").close();
  base::Result<PackedPath> packed = base::Error("unset");
  // "x" is never created and the path ends with "/", yet packing succeeds with the name "a.txt",
  // so the ".." is resolved in the text of the path.
  EXPECT_EQ(Pack(dir_.str() + "/x/../a.txt/", &packed),
            "🚚 Packing data...\n"
            "🚚 Root CID generated bafybeic7sv7fyq7xngncwsjatdnsqpa7rtfy2gug6frxarlhlcmkryad54\n");
  ASSERT_TRUE(packed.ok());
  EXPECT_EQ(packed->name, "a.txt");
}

TEST_F(PackPathTest, MissingPathShowsTheCleanedAbsolutePath) {
  base::Result<PackedPath> packed = base::Error("unset");
  // The message shows the absolute path with "./", "sub" and ".." removed, even though "sub" does
  // not exist.
  EXPECT_EQ(Pack("./sub/../missing", &packed),
            "🚚 Packing data...\n"
            "❌ Cannot read file/directory " + base::PathUtf8(dir_.path() / "missing") + "\n");
  ASSERT_FALSE(packed.ok());
  EXPECT_EQ(packed.error().message(), "cannot read file/directory");
}

}  // namespace
}  // namespace velmora::cmd
