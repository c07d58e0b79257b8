// The fixture of the credentials tests. The test program's home is a
// scratch directory (tests/support/scratch_home.h, registered in
// credentials_test.cc) and every case takes its paths from GetCredsPath().
#ifndef VELMORA_INTERNAL_AUTH_CREDENTIALS_TEST_FIXTURE_H_
#define VELMORA_INTERNAL_AUTH_CREDENTIALS_TEST_FIXTURE_H_

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

#include <gtest/gtest.h>

#include "base/home_dir.h"
#include "base/slash_path.h"
#include "internal/auth/credentials.h"
#include "internal/config/paths.h"
#include "tests/support/scratch_home.h"

namespace velmora::auth::testing {

class CredentialsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "fast");
    // Never touch a real home: the kept home must be the scratch directory.
    base::Result<std::string> home = base::HomeDir();
    ASSERT_TRUE(home.ok());
    ASSERT_FALSE(velmora::testing::ScratchHome::Path().empty());
    ASSERT_EQ(*home, velmora::testing::ScratchHome::Path());
    path_ = config::GetCredsPath();
    std::error_code ec;
    std::filesystem::remove_all(File(), ec);
  }

  std::filesystem::path File() const { return base::Utf8Path(path_); }
  void WriteRaw(const std::string& text) const { std::ofstream(File(), std::ios::binary) << text; }
  std::string ReadRaw() const {
    std::ifstream in(File(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // GetCredentials with its standard output captured into `out`.
  static base::Result<Credentials> Get(std::string* out) {
    ::testing::internal::CaptureStdout();
    base::Result<Credentials> creds = GetCredentials();
    *out = ::testing::internal::GetCapturedStdout();
    return creds;
  }

  std::string path_;  // UTF-8, as the program names it
};

}  // namespace velmora::auth::testing

#endif  // VELMORA_INTERNAL_AUTH_CREDENTIALS_TEST_FIXTURE_H_
