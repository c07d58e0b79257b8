// The HTML page of a directory without an index.html, and the escaping it
// and the error pages use.
#ifndef VELMORA_GATEWAY_LISTING_H_
#define VELMORA_GATEWAY_LISTING_H_

#include <string>
#include <string_view>
#include <vector>

#include "ipfs/unixfs_dir.h"

namespace velmora::gateway {

// `text` with &, <, >, " and ' replaced by their character references.
std::string EscapeHtml(std::string_view text);

// The listing of the directory at `path` (the URL path that was asked for,
// ending with "/"): a link to the parent unless `path` is the root, then
// one row per entry with its name, its size and a relative link. Every name
// is escaped for HTML, every link for the URL and then for HTML.
std::string DirectoryListing(const std::string& path, bool is_root, const std::vector<ipfs::DirEntry>& entries);

}  // namespace velmora::gateway

#endif  // VELMORA_GATEWAY_LISTING_H_
