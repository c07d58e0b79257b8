#include "base/home_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/support/scoped_env.h"

namespace velmora::base {
namespace {

using velmora::testing::SetEnv;
using velmora::testing::UnsetEnv;

// A found home is kept for the process, so every case looks it up in a
// fresh process (a death test's child) and reports through its exit status:
// 0 when the lookup gave what the case wants. What it got goes to standard
// error, where a failed case shows it.
struct Env {
  const char* home;  // nullptr: unset
  const char* userprofile;
  const char* homedrive;
  const char* homepath;
};

void SetUp(const Env& env) {
  const std::pair<const char*, const char*> vars[] = {
      {"HOME", env.home}, {"USERPROFILE", env.userprofile}, {"HOMEDRIVE", env.homedrive}, {"HOMEPATH", env.homepath}};
  for (const auto& [name, value] : vars) {
    if (value == nullptr) {
      UnsetEnv(name);
    } else {
      SetEnv(name, value);
    }
  }
}

// 0 when HomeDir() gives `want` (nullptr: the lookup fails with its text).
int Check(const char* want) {
  Result<std::string> home = HomeDir();
  std::fprintf(stderr, "got [%s]\n", home.ok() ? home->c_str() : home.error().message().c_str());
  if (want == nullptr) {
    return !home.ok() && home.error().message() == "HOMEDRIVE, HOMEPATH, or USERPROFILE are blank" ? 0 : 1;
  }
  return home.ok() && *home == want ? 0 : 1;
}

class HomeDirTest : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(HomeDirTest, LookupOrder) {
  struct Case {
    const char* name;
    Env env;
    const char* want;
  };
  const Case cases[] = {
      {"HOME wins over the Windows variables", {"/home/u", "C:\\Users\\p", "D:", "\\Users\\d"}, "/home/u"},
      {"a HOME written with backslashes is kept as it is",
       {"D:\\Users\\user", "C:\\Users\\p", nullptr, nullptr}, "D:\\Users\\user"},
      {"USERPROFILE without HOME", {nullptr, "C:\\Users\\p", "D:", "\\Users\\d"}, "C:\\Users\\p"},
      {"an empty HOME counts as none", {"", "C:\\Users\\p", nullptr, nullptr}, "C:\\Users\\p"},
      {"HOMEDRIVE joined to HOMEPATH", {nullptr, nullptr, "D:", "\\Users\\d"}, "D:\\Users\\d"},
      {"an empty USERPROFILE counts as none", {nullptr, "", "D:", "\\Users\\d"}, "D:\\Users\\d"},
      {"HOMEDRIVE alone", {nullptr, nullptr, "D:", nullptr}, nullptr},
      {"HOMEPATH alone", {nullptr, nullptr, nullptr, "\\Users\\d"}, nullptr},
      {"nothing set", {nullptr, nullptr, nullptr, nullptr}, nullptr},
  };
  for (const Case& c : cases) {
    EXPECT_EXIT(
        {
          velmora::base::SetUp(c.env);
          std::_Exit(Check(c.want));
        },
        ::testing::ExitedWithCode(0), "")
        << c.name;
  }
}

TEST_F(HomeDirTest, AFoundHomeIsKeptAndAFailureIsNot) {
  EXPECT_EXIT(
      {
        velmora::base::SetUp({nullptr, nullptr, nullptr, nullptr});
        if (Check(nullptr) != 0) std::_Exit(1);
        SetEnv("USERPROFILE", "C:\\Users\\first");
        if (Check("C:\\Users\\first") != 0) std::_Exit(2);
        SetEnv("HOME", "/home/later");
        std::_Exit(Check("C:\\Users\\first") != 0 ? 3 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace velmora::base
