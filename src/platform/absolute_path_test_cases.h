// The table runner shared by the POSIX and Windows tests of MakeAbsolute;
// each system's test file holds its own cases.
#ifndef VELMORA_PLATFORM_ABSOLUTE_PATH_TEST_CASES_H_
#define VELMORA_PLATFORM_ABSOLUTE_PATH_TEST_CASES_H_

#include <filesystem>
#include <initializer_list>
#include <string>

#include <gtest/gtest.h>

#include "base/slash_path.h"
#include "platform/absolute_path.h"

namespace velmora::platform {

struct AbsolutePathCase {
  std::string typed;
  std::string path;  // "CWD" at the start stands for the working directory
  std::string parent;
  std::string name;
};

inline std::string WithCwd(const std::string& text) {
  const std::string cwd = base::PathUtf8(std::filesystem::current_path());
  return text.rfind("CWD", 0) == 0 ? cwd + text.substr(3) : text;
}

// Checks every case, then that "." is the working directory itself.
inline void ExpectAbsolutePaths(std::initializer_list<AbsolutePathCase> cases) {
  for (const AbsolutePathCase& c : cases) {
    const AbsolutePath abs = MakeAbsolute(c.typed);
    EXPECT_EQ(abs.path, WithCwd(c.path)) << c.typed;
    EXPECT_EQ(abs.parent, WithCwd(c.parent)) << c.typed;
    EXPECT_EQ(abs.name, c.name) << c.typed;
  }
  EXPECT_EQ(MakeAbsolute(".").path, WithCwd("CWD"));
}

}  // namespace velmora::platform

#endif  // VELMORA_PLATFORM_ABSOLUTE_PATH_TEST_CASES_H_
