// The platform half of the whole-file write (files.h): a new file created
// and filled, and the replacing move that puts it in place.
#ifndef VELMORA_PLATFORM_NEW_FILE_H_
#define VELMORA_PLATFORM_NEW_FILE_H_

#include <string>
#include <string_view>

#include "base/error.h"

namespace velmora::platform {

enum class NewFile { kWritten, kExists };

// The permission bits of a new file: `bits` less the umask, or `bits`
// exactly (those of the file it replaces). Ignored where files have none.
struct NewFileMode {
  unsigned bits;
  bool exact;
};

// Creates `path`, which must not exist yet, with `mode`, writes `data` and
// makes it durable. kExists when something is at `path` already; a failure
// removes what it created. Errors name `shown` ("open <shown>: <reason>").
base::Result<NewFile> WriteNewFile(const std::string& path, const std::string& shown, std::string_view data,
                                   NewFileMode mode);

// Puts the file `from` in the place of `to` in one step, replacing a file
// that is there: rename on POSIX, the replacing move on Windows. A reader of
// `to` sees the old file or the new one, never neither. Errors name `to`.
base::Status MoveOver(const std::string& from, const std::string& to);

// Whether a reader can find a file locked for a moment while MoveOver
// replaces it (Windows: the open fails with "access denied" then), so that a
// failed open is worth trying again.
bool ReplacementLocksReaders();

}  // namespace velmora::platform

#endif  // VELMORA_PLATFORM_NEW_FILE_H_
