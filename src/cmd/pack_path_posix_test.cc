// An import that fails below the top, made with a symbolic link to a
// directory as POSIX systems make them.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "cmd/pack_path.h"
#include "tests/support/scratch_dir.h"

namespace velmora::cmd {
namespace {

TEST(PackPathImportTest, FailureInsideTheImportIsRootAddr) {
  velmora::testing::ScratchDir dir("velmora-pack-path-");
  std::filesystem::create_directories(dir.path() / "site" / "css");
  std::filesystem::create_directories(dir.path() / "other");
  std::filesystem::create_directory_symlink(dir.path() / "other", dir.path() / "site" / "css" / "link");
  ::testing::internal::CaptureStdout();
  base::Result<PackedPath> packed = packPath(dir.str() + "/site");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "🚚 Packing data...\n"
            "❌ An internal error occurred (ra)\n");
  ASSERT_FALSE(packed.ok());
  EXPECT_EQ(packed.error().message(), "root addr");
}

}  // namespace
}  // namespace velmora::cmd
