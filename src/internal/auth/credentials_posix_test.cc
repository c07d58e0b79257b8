// The permission bits of the credentials file, on systems that have them.
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "codec/base64.h"
#include "internal/auth/credentials.h"
#include "internal/auth/credentials_test_fixture.h"

namespace velmora::auth {
namespace {

namespace fs = std::filesystem;

using testing::CredentialsTest;

unsigned Mode(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0xffff;
}

TEST_F(CredentialsTest, SaveCreatesAnOwnerOnlyFile) {
  SaveCredentials({"u", "e", "d", "t"});
  EXPECT_EQ(Mode(path_), 0600u);
}

// The new login is a new file that takes the old one's place.
TEST_F(CredentialsTest, SaveLeavesA0600FileWhateverTheOldBits) {
  for (unsigned mode : {0644u, 0666u, 0640u, 0604u, 0700u, 0400u}) {
    WriteRaw(std::string(300, 'x'));
    fs::permissions(path_, static_cast<fs::perms>(mode));
    SaveCredentials({"u", "e", "d", "t"});
    EXPECT_EQ(Mode(path_), 0600u) << std::oct << mode;
    EXPECT_EQ(ReadRaw(), codec::Base64Encode(
                             R"({"uid":"u","email":"e","displayName":"d","accessToken":"t"})"));
  }
}

}  // namespace
}  // namespace velmora::auth
