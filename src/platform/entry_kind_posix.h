// What a POSIX file's mode says it is, for the POSIX files of this folder.
#ifndef VELMORA_PLATFORM_ENTRY_KIND_POSIX_H_
#define VELMORA_PLATFORM_ENTRY_KIND_POSIX_H_

#include <sys/stat.h>

#include "platform/input_file.h"

namespace velmora::platform {

inline EntryKind KindOfMode(mode_t mode) {
  if (S_ISREG(mode)) return EntryKind::kFile;
  if (S_ISDIR(mode)) return EntryKind::kDirectory;
  if (S_ISLNK(mode)) return EntryKind::kLink;
  if (S_ISFIFO(mode)) return EntryKind::kFifo;
  if (S_ISSOCK(mode)) return EntryKind::kSocket;
  if (S_ISCHR(mode) || S_ISBLK(mode)) return EntryKind::kDevice;
  return EntryKind::kOther;
}

}  // namespace velmora::platform

#endif  // VELMORA_PLATFORM_ENTRY_KIND_POSIX_H_
