/*
 * Runs the shared MakeAbsolute table with Windows cases: drive-letter paths, and relative ones
 * under the working directory.
 */
#include <gtest/gtest.h>

#include "platform/absolute_path_test_cases.h"

namespace velmora::platform {
namespace {

// Both separators split; the result is written with backslashes.
TEST(MakeAbsoluteTest, TakesBothSeparatorsAndWritesBackslashes) {
  // A drive root keeps its backslash as the parent, so "D:\\top" gives "D:\\", and "." and ".."
  // mixed with "/" resolve away.
  ExpectAbsolutePaths({
      {"D:\\Users\\user\\site", "D:\\Users\\user\\site", "D:\\Users\\user", "site"},
      {"D:/Users/user/site/", "D:\\Users\\user\\site", "D:\\Users\\user", "site"},
      {"D:\\Users\\user/.velmora\\..\\site\\.\\", "D:\\Users\\user\\site", "D:\\Users\\user", "site"},
      {"D:\\top", "D:\\top", "D:\\", "top"},
      {"sub\\a.txt", "CWD\\sub\\a.txt", "CWD\\sub", "a.txt"},
      {"sub/a.txt", "CWD\\sub\\a.txt", "CWD\\sub", "a.txt"},
  });
}

}  // namespace
}  // namespace velmora::platform
