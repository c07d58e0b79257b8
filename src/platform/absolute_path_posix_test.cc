#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "base/slash_path.h"
#include "platform/absolute_path.h"

namespace velmora::platform {
namespace {

struct Case {
  std::string typed;
  std::string path;  // "CWD" stands for the working directory
  std::string parent;
  std::string name;
};

std::string WithCwd(const std::string& text) {
  const std::string cwd = base::PathUtf8(std::filesystem::current_path());
  return text.rfind("CWD", 0) == 0 ? cwd + text.substr(3) : text;
}

TEST(MakeAbsoluteTest, JoinsCleansAndSplitsAtSlashesOnly) {
  const Case cases[] = {
      {"/srv/site", "/srv/site", "/srv", "site"},
      {"/srv//site/./", "/srv/site", "/srv", "site"},
      {"/srv/a/../site", "/srv/site", "/srv", "site"},
      {"/../..", "/", "/", ""},
      {"/top", "/top", "/", "top"},
      {"sub/a.txt", "CWD/sub/a.txt", "CWD/sub", "a.txt"},
      {"sub\\a.txt", "CWD/sub\\a.txt", "CWD", "sub\\a.txt"},  // a backslash is part of the name
  };
  for (const Case& c : cases) {
    const AbsolutePath abs = MakeAbsolute(c.typed);
    EXPECT_EQ(abs.path, WithCwd(c.path)) << c.typed;
    EXPECT_EQ(abs.parent, WithCwd(c.parent)) << c.typed;
    EXPECT_EQ(abs.name, c.name) << c.typed;
  }
  EXPECT_EQ(MakeAbsolute(".").path, WithCwd("CWD"));
}

}  // namespace
}  // namespace velmora::platform
