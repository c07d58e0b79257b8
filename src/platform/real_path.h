// Where a path leads once every link on the way is followed, for the import's
// rules on links (which must stay inside the folder being published).
#ifndef VELMORA_PLATFORM_REAL_PATH_H_
#define VELMORA_PLATFORM_REAL_PATH_H_

#include <string>
#include <string_view>

#include "base/error.h"
#include "platform/input_file.h"

namespace velmora::platform {

struct RealTarget {
  std::string path;  // absolute, without links, "." or ".." on the way
  EntryKind kind;    // of what is there: never kLink
};

// Follows every link of `path` (UTF-8). A failure is the system's reason
// alone: "no such file or directory" for a link to nothing, "too many levels
// of symbolic links" for links that lead to each other.
base::Result<RealTarget> Resolve(const std::string& path);

// Whether the real path `path` is the real path `dir` or lies below it,
// compared as the system compares names.
bool PathWithin(std::string_view path, std::string_view dir);

}  // namespace velmora::platform

#endif  // VELMORA_PLATFORM_REAL_PATH_H_
