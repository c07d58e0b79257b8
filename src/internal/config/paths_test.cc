#include "internal/config/paths.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace velmora::config {
namespace {

namespace fs = std::filesystem;

// The home-directory lookup keeps its first answer for the process, so each
// case runs in a fresh process (threadsafe death tests re-run the binary)
// that sets HOME and the working directory before the first lookup, and
// reports through its exit status: 0 when every check held, else the number
// of the first check that failed. The cases work in directories under one
// scratch directory, which the parent process makes and removes; the child
// processes find it through the environment.
constexpr char kScratchVar[] = "VELMORA_PATHS_TEST_SCRATCH";

void EnterFreshHome(const char* home) {
  std::string tmpl = std::string(std::getenv(kScratchVar)) + "/case-XXXXXX";
  if (::mkdtemp(tmpl.data()) == nullptr || ::chdir(tmpl.c_str()) != 0) std::_Exit(90);
  ::setenv("HOME", home == nullptr ? tmpl.c_str() : home, 1);
}

class PathsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (std::getenv(kScratchVar) != nullptr) return;  // a child: the parent made it
    std::string tmpl = (fs::temp_directory_path() / "velmora-paths-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    scratch_ = tmpl;
    ::setenv(kScratchVar, tmpl.c_str(), 1);
  }
  static void TearDownTestSuite() {
    if (scratch_.empty()) return;
    std::error_code ec;
    fs::remove_all(scratch_, ec);
    ::unsetenv(kScratchVar);
  }
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }

  static inline std::string scratch_;
};

int CheckUnixHome() {
  EnterFreshHome(nullptr);
  const std::string home = std::getenv("HOME");
  if (getConfigDir() != home + "/.velmora") return 1;
  if (!fs::is_directory(home + "/.velmora")) return 2;
  if (GetCredsPath() != home + "/.velmora/creds.json") return 3;
  if (fs::exists(home + "/.velmora/dnslink")) return 4;  // only the DNSLink path makes it
  if (GetDNSLinkPath("s1") != home + "/.velmora/dnslink/s1.json") return 5;
  if (!fs::is_directory(home + "/.velmora/dnslink")) return 6;
  if (fs::exists(home + "/.velmora/dnslink/s1.json")) return 7;
  if (GetDNSLinkPath("") != home + "/.velmora/dnslink/.json") return 8;
  if (GetDNSLinkPath("..") != home + "/.velmora/dnslink/...json") return 9;
  if (GetDNSLinkPath(".") != home + "/.velmora/dnslink/..json") return 10;
  return 0;
}

TEST_F(PathsTest, UnderTheHomeDirectory) {
  EXPECT_EXIT(std::_Exit(CheckUnixHome()), ::testing::ExitedWithCode(0), "");
}

int CheckTrailingSlashHome() {
  EnterFreshHome(nullptr);
  const std::string home = std::getenv("HOME");
  ::setenv("HOME", (home + "//").c_str(), 1);
  return GetCredsPath() == home + "/.velmora/creds.json" ? 0 : 1;
}

TEST_F(PathsTest, HomeIsCleanedWhenJoined) {
  EXPECT_EXIT(std::_Exit(CheckTrailingSlashHome()), ::testing::ExitedWithCode(0), "");
}

// A Windows home keeps its backslashes; here it is a relative name made in
// the working directory.
int CheckWindowsHome() {
  EnterFreshHome("D:\\Users\\user");
  if (GetCredsPath() != "D:\\Users\\user/.velmora/creds.json") return 1;
  if (GetDNSLinkPath("s1") != "D:\\Users\\user/.velmora/dnslink/s1.json") return 2;
  if (!fs::is_directory("D:\\Users\\user/.velmora/dnslink")) return 3;
  return 0;
}

TEST_F(PathsTest, WindowsHomeMixesSeparators) {
  EXPECT_EXIT(std::_Exit(CheckWindowsHome()), ::testing::ExitedWithCode(0), "");
}

void DNSLinkPathOf(const char* site) {
  EnterFreshHome(nullptr);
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
int CheckRefusedSiteTouchesNothing() {
  EnterFreshHome(nullptr);
  pid_t child = ::fork();
  if (child == 0) {
    ::close(2);
    (void)GetDNSLinkPath("a/b");
    std::_Exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 1) return 1;
  return fs::exists(".velmora") ? 2 : 0;
}

TEST_F(PathsTest, RefusedSiteIdCreatesNoDirectory) {
  EXPECT_EXIT(std::_Exit(CheckRefusedSiteTouchesNothing()), ::testing::ExitedWithCode(0), "");
}

TEST_F(PathsTest, NoHomeDirectoryIsAnErrorExit) {
  EXPECT_EXIT(
      {
        for (const char* name : {"HOME", "USERPROFILE", "HOMEDRIVE", "HOMEPATH"}) ::unsetenv(name);
        (void)GetCredsPath();
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(1), "^Error: HOMEDRIVE, HOMEPATH, or USERPROFILE are blank\n$");
}

}  // namespace
}  // namespace velmora::config
