// Whole-file operations on UTF-8 paths. Each reads or writes a file whole in
// one operation. Error texts follow "<op> <path>: <reason>".
#ifndef VELMORA_PLATFORM_FILES_H_
#define VELMORA_PLATFORM_FILES_H_

#include <string>
#include <string_view>

#include "base/error.h"

namespace velmora::platform {

// Reads the whole file at `path`. A directory or a missing file is an error.
// Where a file being replaced by WriteFile is locked for a moment, the open
// is tried again for up to a second.
base::Result<std::string> ReadFile(const std::string& path);

// Writes `data` to `path` whole or not at all: into a new hidden file beside
// it (".<name>.tmp-<random>"), which then takes the place of `path` in one
// step (MoveOver in new_file.h). A reader at any moment finds the old
// content or the new one, never a part; a failure leaves the old file as it
// was. The new file has the permission bits of the file it replaces, or
// `mode` (less the umask) when there was none. A directory at `path` is an
// error. Systems without permission bits ignore `mode`.
base::Status WriteFile(const std::string& path, std::string_view data, unsigned mode);

// As WriteFile, but the file has permission bits 0600 (less the umask)
// whatever the old file had: for files that hold secrets.
base::Status WriteSecretFile(const std::string& path, std::string_view data);

// Creates `path` and its missing parents with permission bits 0777 (less the
// umask). An existing directory, also one just made by another thread,
// counts as success.
base::Status MakeDirs(const std::string& path);

enum class PathState { kMissing, kPresent, kUnknown };

// Whether something exists at `path` (kUnknown when its status cannot be read
// for a reason other than absence).
PathState StatPath(const std::string& path);

// Removes `path` and, for a directory, everything under it. Failures are
// returned, not reported.
base::Status RemoveAll(const std::string& path);

}  // namespace velmora::platform

#endif  // VELMORA_PLATFORM_FILES_H_
