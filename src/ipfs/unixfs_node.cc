/*
 * Turns a stored block into a UnixfsNode: a raw block becomes a kRaw leaf holding its bytes, and a
 * dag-pb block is decoded with its Data parsed as UnixFS.
 */
#include "ipfs/unixfs_node.h"

#include <utility>

#include "ipfs/dag_pb.h"

namespace velmora::ipfs {

std::uint64_t UnixfsNode::file_size() const {
  if (!is_file()) return 0;
  // A stored filesize takes precedence; otherwise the size is the node's own data plus its
  // children's blocksizes, so 4 data bytes and {kMiB} give kMiB + 4.
  if (data.filesize) return *data.filesize;
  std::uint64_t size = data.data ? data.data->size() : 0;
  for (std::uint64_t block : data.blocksizes) size += block;
  return size;
}

base::Result<UnixfsNode> LoadNode(const BlockSource& source, const Cid& cid) {
  // Other codecs fail before the source is read.
  if (cid.codec() != kCodecRaw && cid.codec() != kCodecDagPb) {
    return base::Error("unixfs: unsupported codec");
  }
  auto bytes = source.Get(cid);
  if (!bytes.ok()) return bytes.error();
  UnixfsNode node;
  node.cid = cid;
  if (cid.codec() == kCodecRaw) {
    node.data.type = UnixfsType::kRaw;
    node.data.data = std::move(bytes).value();
    return node;
  }
  auto pb = DecodeDagPb(*bytes);
  if (!pb.ok()) return pb.error();
  auto data = DecodeUnixfs(pb->data);
  if (!data.ok()) return data.error();
  node.data = std::move(data).value();
  node.links = std::move(pb->links);
  return node;
}

}  // namespace velmora::ipfs
