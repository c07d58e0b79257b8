// The absolute form of a path a user typed, as the system writes it, with
// its last element and the directory that holds it.
#ifndef VELMORA_PLATFORM_ABSOLUTE_PATH_H_
#define VELMORA_PLATFORM_ABSOLUTE_PATH_H_

#include <string>

namespace velmora::platform {

struct AbsolutePath {
  std::string path;    // absolute and lexically clean; "" when it cannot be made
  std::string parent;  // the directory holding `path` ("" at the root)
  std::string name;    // the last element of `path`
};

// A relative path is joined to the working directory; the result has no "."
// or ".." elements and no trailing separator. POSIX systems separate with
// "/" only (a backslash is part of a name); Windows takes "\" and "/" alike
// and writes "\".
AbsolutePath MakeAbsolute(const std::string& path);

}  // namespace velmora::platform

#endif  // VELMORA_PLATFORM_ABSOLUTE_PATH_H_
