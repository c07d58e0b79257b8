// Windows paths and files: homes written with backslashes beside the
// program's own "/" joins, and files that carry no permission bits.
#include <algorithm>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "base/slash_path.h"
#include "platform/files.h"
#include "tests/support/scratch_dir.h"

namespace velmora::platform {
namespace {

namespace fs = std::filesystem;

// A profile directory written with backslashes, as USERPROFILE gives it
// (C:\Users\user), joined with "/" as the configuration paths are.
TEST(FilesWin32Test, MixedSeparatorsReachTheSameFiles) {
  velmora::testing::ScratchDir dir("velmora-files-");
  const std::string home = dir.str() + "\\Users\\user";
  ASSERT_NE(home.find('\\'), std::string::npos);
  const std::string config = base::SlashJoin({home, ".velmora/"});
  EXPECT_EQ(config, home + "/.velmora");
  ASSERT_TRUE(MakeDirs(config + "/dnslink").ok());
  EXPECT_TRUE(fs::is_directory(dir.path() / "Users" / "user" / ".velmora" / "dnslink"));

  const std::string creds = base::SlashJoin({config, "creds.json"});
  ASSERT_TRUE(WriteSecretFile(creds, "e30=").ok());
  const std::string all_backslashes = home + "\\.velmora\\creds.json";
  EXPECT_EQ(*ReadFile(all_backslashes), "e30=");
  EXPECT_EQ(StatPath(all_backslashes), PathState::kPresent);
  std::string all_slashes = creds;
  std::replace(all_slashes.begin(), all_slashes.end(), '\\', '/');
  EXPECT_EQ(*ReadFile(all_slashes), "e30=");

  ASSERT_TRUE(RemoveAll(home + "\\.velmora").ok());
  EXPECT_EQ(StatPath(creds), PathState::kMissing);
  EXPECT_TRUE(fs::is_directory(dir.path() / "Users" / "user"));
}

// Windows has no permission bits: the mode given is not applied, so no
// mode shuts the owner out and nothing fails for want of chmod.
TEST(FilesWin32Test, ModesAreNotAppliedAndNothingFailsForLackOfChmod) {
  velmora::testing::ScratchDir dir("velmora-files-");
  const std::string path = dir.str() + "/creds.json";
  for (unsigned mode : {0u, 0400u, 0600u, 0777u}) {
    ASSERT_TRUE(WriteFile(path, "data " + std::to_string(mode), mode).ok()) << mode;
    EXPECT_EQ(*ReadFile(path), "data " + std::to_string(mode)) << mode;
    const fs::perms perms = fs::status(base::Utf8Path(path)).permissions();
    EXPECT_NE(perms & fs::perms::owner_write, fs::perms::none) << mode;
  }
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(WriteSecretFile(path, "secret").ok());
    EXPECT_EQ(*ReadFile(path), "secret");
  }
  ASSERT_TRUE(MakeDirs(dir.str() + "/dnslink").ok());
  ASSERT_TRUE(WriteSecretFile(dir.str() + "/dnslink/s1.json", "{}").ok());
  EXPECT_EQ(*ReadFile(dir.str() + "/dnslink/s1.json"), "{}");
}

}  // namespace
}  // namespace velmora::platform
