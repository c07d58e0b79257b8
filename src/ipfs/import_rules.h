// What an import leaves out and refuses besides reading what it is given:
// the rules that keep a publication to what its owner meant to publish.
//
// Whatever the rules, an entry of a directory that is not a file, a
// directory or a link (a FIFO, a socket, a device) is refused without being
// opened; a link is followed only when it leads inside the item (a link to
// a directory is then imported as that directory), and a link that leads
// back to a directory holding it is a loop, refused. Refusals and failures
// to read are errors whose text names the entry as the user named the item
// ("public/env.txt links outside public (to /proc/self/environ); not
// publishing it", "public/logo.png: permission denied").
#ifndef VELMORA_IPFS_IMPORT_RULES_H_
#define VELMORA_IPFS_IMPORT_RULES_H_

#include <cstdint>
#include <functional>
#include <string>

namespace velmora::ipfs {

struct ImportRules {
  // The item as the user named it; entries below it are named by this and
  // their path inside the item. "" is the item's own name.
  std::string shown;

  // Whether the entry at `path` (inside the item, names joined with "/") is
  // left out; `directory` says what the import would make of it. Unset:
  // nothing is left out.
  std::function<bool(const std::string& path, bool directory)> ignored = {};

  // A real path (platform/real_path.h) that the import refuses to read, nor
  // anything below it, with `forbidden_why` after its name in the error
  // ("holds velmora's login"). "": nothing is forbidden.
  std::string forbidden = {};
  std::string forbidden_why = {};

  // Told of each directory inside the item as the import enters it (size 0)
  // and of each file once read whole, with its path inside the item
  // (names joined with "/"; the item's own name for a file item).
  std::function<void(const std::string& path, bool directory, std::uint64_t size)> imported = {};
};

}  // namespace velmora::ipfs

#endif  // VELMORA_IPFS_IMPORT_RULES_H_
