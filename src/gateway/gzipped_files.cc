/*
 * Maps a small file's CID to its gzip bytes: it loads the node, reads the file up to max_file_ and
 * compresses it with Gzip.
 */
#include "gateway/gzipped_files.h"

#include "gateway/gzip.h"
#include "ipfs/file_reader.h"
#include "ipfs/unixfs_node.h"

namespace velmora::gateway {

base::Result<std::string> GzippedFiles::Get(const ipfs::Cid& cid) const {
  auto file = ipfs::LoadNode(*blocks_, cid);
  if (!file.ok()) return file.error();
  if (!file->is_file() || file->file_size() > max_file_) return base::Error("gzip: not a small file");
  auto text = ipfs::ReadFileHead(*blocks_, *file, max_file_);
  if (!text.ok()) return text.error();
  auto compressed = Gzip(*text);
  if (!compressed.ok()) return compressed.error();
  // Empty means compression gained nothing, e.g. for a 5-byte text, since gzip's header and
  // trailer alone take 18 bytes.
  if (compressed->size() >= text->size()) return std::string();
  return compressed;
}

}  // namespace velmora::gateway
