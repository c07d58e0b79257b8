#include "internal/config/paths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "base/slash_path.h"
#include "tests/support/scoped_env.h"
#include "tests/support/scratch_dir.h"

namespace velmora::config {
namespace {

namespace fs = std::filesystem;
using velmora::testing::GetEnvValue;
using velmora::testing::ScratchDir;
using velmora::testing::SetEnv;
using velmora::testing::UnsetEnv;

// The home-directory lookup keeps its first answer for the process, so each
// case runs in a fresh process (a death test's child) that sets HOME and
// the working directory before the first lookup, and reports through its
// exit status: 0 when every check held, else the number of the first check
// that failed. The cases work in directories under one scratch directory,
// which the parent process makes and removes; the child processes find it
// through the environment.
constexpr char kScratchVar[] = "VELMORA_PATHS_TEST_SCRATCH";

fs::path Scratch() { return base::Utf8Path(GetEnvValue(kScratchVar).value_or("")); }

bool IsDir(const std::string& path) { return fs::is_directory(base::Utf8Path(path)); }
bool Exists(const std::string& path) { return fs::exists(base::Utf8Path(path)); }

// Makes `dir` the working directory and the home; `home` replaces the home
// when given. Returns the home.
std::string Enter(const fs::path& dir, const char* home = nullptr) {
  fs::create_directories(dir);
  fs::current_path(dir);
  const std::string value = home == nullptr ? base::PathUtf8(dir) : std::string(home);
  SetEnv("HOME", value);
  return value;
}

// A fresh directory for one child process, entered as its working
// directory and home. The child ends through _Exit, so the directory stays
// until the parent removes the scratch directory.
std::string EnterFreshHome(const char* home = nullptr) {
  const ScratchDir* dir = new ScratchDir("case-", Scratch());
  return Enter(dir->path(), home);
}

class PathsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (GetEnvValue(kScratchVar)) return;  // a child: the parent made it
    scratch_ = new ScratchDir("velmora-paths-");
    SetEnv(kScratchVar, scratch_->str());
  }
  static void TearDownTestSuite() {
    if (scratch_ == nullptr) return;
    UnsetEnv(kScratchVar);
    delete scratch_;
    scratch_ = nullptr;
  }
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }

  static inline ScratchDir* scratch_ = nullptr;
};

int CheckPathsUnderHome() {
  const std::string home = EnterFreshHome();
  if (getConfigDir() != home + "/.velmora") return 1;
  if (!IsDir(home + "/.velmora")) return 2;
  if (GetCredsPath() != home + "/.velmora/creds.json") return 3;
  if (Exists(home + "/.velmora/dnslink")) return 4;  // only the DNSLink path makes it
  if (GetDNSLinkPath("s1") != home + "/.velmora/dnslink/s1.json") return 5;
  if (!IsDir(home + "/.velmora/dnslink")) return 6;
  if (Exists(home + "/.velmora/dnslink/s1.json")) return 7;
  if (GetDNSLinkPath("") != home + "/.velmora/dnslink/.json") return 8;
  if (GetDNSLinkPath("..") != home + "/.velmora/dnslink/...json") return 9;
  if (GetDNSLinkPath(".") != home + "/.velmora/dnslink/..json") return 10;
  return 0;
}

TEST_F(PathsTest, UnderTheHomeDirectory) {
  EXPECT_EXIT(std::_Exit(CheckPathsUnderHome()), ::testing::ExitedWithCode(0), "");
}

int CheckTrailingSlashHome() {
  const std::string home = EnterFreshHome();
  SetEnv("HOME", home + "//");
  return GetCredsPath() == home + "/.velmora/creds.json" ? 0 : 1;
}

TEST_F(PathsTest, HomeIsCleanedWhenJoined) {
  EXPECT_EXIT(std::_Exit(CheckTrailingSlashHome()), ::testing::ExitedWithCode(0), "");
}

// A home written with backslashes keeps them and the joined paths mix both
// separators. On Windows the backslashes separate directories below the
// case directory; elsewhere "Users\user" is one name in it.
int CheckBackslashHome() {
  const std::string home = EnterFreshHome() + "\\Users\\user";
  SetEnv("HOME", home);
  if (GetCredsPath() != home + "/.velmora/creds.json") return 1;
  if (GetDNSLinkPath("s1") != home + "/.velmora/dnslink/s1.json") return 2;
  if (!IsDir(home + "/.velmora/dnslink")) return 3;
  return 0;
}

TEST_F(PathsTest, BackslashHomeMixesSeparators) {
  EXPECT_EXIT(std::_Exit(CheckBackslashHome()), ::testing::ExitedWithCode(0), "");
}

void DNSLinkPathOf(const char* site) {
  EnterFreshHome();
  (void)GetDNSLinkPath(site);
  std::_Exit(fs::exists(".velmora") ? 4 : 0);  // reached only when not refused
}

TEST_F(PathsTest, SiteIdWithASeparatorIsRefused) {
  const char* sites[] = {"a/b", "../x", "/", "..\\..\\x", "a\\b", "x/"};
  for (const char* site : sites) {
    EXPECT_EXIT(DNSLinkPathOf(site), ::testing::ExitedWithCode(1),
                "^Error: invalid site id: it must not contain \"/\" or \"\\\\\"\n$")
        << site;
  }
}

// Refused before anything is touched: not even the configuration directory.
// The child works in a directory of a fixed name, which the parent then
// looks into.
TEST_F(PathsTest, RefusedSiteIdCreatesNoDirectory) {
  const fs::path dir = Scratch() / "refused";
  EXPECT_EXIT(
      {
        Enter(dir);
        (void)GetDNSLinkPath("a/b");
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(1), "^Error: invalid site id");
  EXPECT_TRUE(fs::is_directory(dir));
  EXPECT_FALSE(fs::exists(dir / ".velmora"));
}

TEST_F(PathsTest, NoHomeDirectoryIsAnErrorExit) {
  EXPECT_EXIT(
      {
        for (const char* name : {"HOME", "USERPROFILE", "HOMEDRIVE", "HOMEPATH"}) UnsetEnv(name);
        (void)GetCredsPath();
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(1), "^Error: HOMEDRIVE, HOMEPATH, or USERPROFILE are blank\n$");
}

}  // namespace
}  // namespace velmora::config
