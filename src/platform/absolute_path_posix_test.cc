/*
 * Checks POSIX MakeAbsolute against a table of typed paths and their expected path, parent and
 * name.
 */
#include <gtest/gtest.h>

#include "platform/absolute_path_test_cases.h"

namespace velmora::platform {
namespace {

TEST(MakeAbsoluteTest, JoinsCleansAndSplitsAtSlashesOnly) {
  // Dots and doubled or trailing slashes are cleaned away, and ".." above the root stays at "/".
  ExpectAbsolutePaths({
      {"/srv/site", "/srv/site", "/srv", "site"},
      {"/srv//site/./", "/srv/site", "/srv", "site"},
      {"/srv/a/../site", "/srv/site", "/srv", "site"},
      {"/../..", "/", "/", ""},
      {"/top", "/top", "/", "top"},
      {"sub/a.txt", "CWD/sub/a.txt", "CWD/sub", "a.txt"},
      {"sub\\a.txt", "CWD/sub\\a.txt", "CWD", "sub\\a.txt"},  // a backslash is part of the name
  });
}

}  // namespace
}  // namespace velmora::platform
