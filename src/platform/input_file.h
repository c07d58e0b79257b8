// Reading files and directories for the content import: an open handle that
// reads a byte stream in large sequential reads or lists a directory, and a
// re-read of a byte range of a regular file. Error texts follow
// "<op> <path>: <reason>".
#ifndef VELMORA_PLATFORM_INPUT_FILE_H_
#define VELMORA_PLATFORM_INPUT_FILE_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"

namespace velmora::platform {

// What an entry of a directory is, as the entry itself says: a link to a
// directory is a link. A symbolic link, a Windows junction and any other
// reparse point are links.
enum class EntryKind { kFile, kDirectory, kLink, kFifo, kSocket, kDevice, kOther };

// How a message names a kind that is neither a file, a directory nor a
// link: "a FIFO", "a socket", "a device", "a special file".
const char* SpecialKindName(EntryKind kind);

// An entry of a directory listing.
struct ListedEntry {
  std::string name;
  EntryKind kind = EntryKind::kFile;
};

// An open file or directory. Owned by whoever opened it; closed on
// destruction. Not safe for concurrent use.
class InputFile {
 public:
  // Opens `path` (UTF-8) for reading, following links, and reads the
  // metadata of what was opened.
  static base::Result<std::unique_ptr<InputFile>> Open(const std::string& path);

  // Opens an entry found in a directory: without waiting (a FIFO does not
  // block the open) and without following a link that has taken the
  // entry's place since it was listed. Anything but a regular file or a
  // directory is refused: "<kind> <path>: not a file or directory".
  static base::Result<std::unique_ptr<InputFile>> OpenEntry(const std::string& path);

  virtual ~InputFile() = default;

  virtual bool is_directory() const = 0;
  // A regular file can be read again later at any offset; anything else
  // (a pipe, a device) is a stream that cannot.
  virtual bool is_regular() const = 0;

  // Reads until `size` bytes are in `buffer` or the stream ends; returns the
  // number read (less than `size` only at the end).
  virtual base::Result<std::size_t> ReadFull(char* buffer, std::size_t size) = 0;

  // The entries of an open directory, without "." and "..", in the order the
  // file system gives them.
  virtual base::Result<std::vector<ListedEntry>> List() = 0;
};

// The <reason> of an error "<op> <path>: <reason>" of the file at `path`;
// the whole message when it has no such form.
std::string ErrorReason(const base::Error& error, const std::string& path);

// Reads `length` bytes of the file at `path` from `offset`; fewer when the
// file has become shorter since.
base::Result<std::string> ReadFileRange(const std::string& path, std::uint64_t offset,
                                        std::size_t length);

}  // namespace velmora::platform

#endif  // VELMORA_PLATFORM_INPUT_FILE_H_
