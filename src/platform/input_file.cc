/*
 * Platform-independent text helpers for the input-file error messages.
 */
#include "platform/input_file.h"

namespace velmora::platform {

const char* SpecialKindName(EntryKind kind) {
  switch (kind) {
    case EntryKind::kFifo:
      return "a FIFO";
    case EntryKind::kSocket:
      return "a socket";
    case EntryKind::kDevice:
      return "a device";
    // Also reached for kFile, kDirectory, kLink and kOther.
    default:
      return "a special file";
  }
}

std::string ErrorReason(const base::Error& error, const std::string& path) {
  const std::string& message = error.message();
  // A space before the path, ": " after it, first match: "read /a/b: input/output error" with path
  // "/a/b" gives "input/output error".
  const std::string marker = " " + path + ": ";
  const std::size_t at = message.find(marker);
  if (at == std::string::npos) return message;
  return message.substr(at + marker.size());
}

}  // namespace velmora::platform
