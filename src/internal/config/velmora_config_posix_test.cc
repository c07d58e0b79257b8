// The permission bits of the project file, on systems that have them.
#include <sys/stat.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "internal/config/velmora_config.h"
#include "tests/support/scratch_dir.h"

namespace velmora::config {
namespace {

TEST(ProjectFileModeTest, CreatedWith0777LessTheUmask) {
  velmora::testing::ScratchDir dir("velmora-project-");
  const std::filesystem::path old_cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  const mode_t mask = ::umask(022);
  ASSERT_TRUE(SaveVelmoraConfig({"s1", "blog", "public", false, 0}).ok());
  struct stat st;
  ASSERT_EQ(::stat(kProjectFileName, &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  ::umask(mask);
  std::filesystem::current_path(old_cwd);
}

}  // namespace
}  // namespace velmora::config
