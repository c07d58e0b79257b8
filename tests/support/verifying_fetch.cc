/*
 * Rebuilds every file under a UnixFS root from blocks fetched one at a time. A block is accepted
 * only as a CIDv1 with SHA-256 whose recomputed CID over the fetched bytes equals the one asked
 * for. Walk's Directory handles plain and HAMT-sharded directories, and Entry turns each named
 * link into a file or a subdirectory. File joins a file's leaves depth first, checking each
 * child's length against the parent's blocksizes and the total against filesize. Files and the
 * block count collect in one FetchedTree, moved out once the whole walk succeeds.
 */
#include "tests/support/verifying_fetch.h"

#include "ipfs/dag_pb.h"
#include "ipfs/unixfs.h"

namespace velmora::testing {
namespace {

// Sharded link names begin with a two-character bucket prefix: a name of exactly that length links
// a nested shard, a longer one is prefix plus entry name ("ABa.txt" names "a.txt").
constexpr std::size_t kShardLinkName = 2;

using Node = std::pair<ipfs::PbNode, ipfs::UnixfsData>;

class Walk {
 public:
  explicit Walk(const FetchBlock& fetch) : fetch_(fetch) {}

  base::Status Directory(const ipfs::Cid& cid, const std::string& path) {
    auto node = Decoded(cid);
    if (!node.ok()) return node.error();
    return Directory(*node, path);
  }

  FetchedTree& tree() { return tree_; }

 private:
  base::Result<std::string> Checked(const ipfs::Cid& cid) {
    auto bytes = fetch_(cid);
    if (!bytes.ok()) return bytes.error();
    // Recomputes the CID from the bytes with the requested codec; the block counts only after this
    // passes.
    if (cid.version() != 1 || cid.hash_code() != ipfs::kHashSha256 || ipfs::Cid::Sum(cid.codec(), *bytes) != cid) {
      return base::Error("block " + cid.String() + " does not match its CID");
    }
    ++tree_.blocks;
    return bytes;
  }

  // Checked first, so unverified bytes never reach the decoders.
  base::Result<Node> Decoded(const ipfs::Cid& cid) {
    auto bytes = Checked(cid);
    if (!bytes.ok()) return bytes.error();
    auto node = ipfs::DecodeDagPb(*bytes);
    if (!node.ok()) return node.error();
    auto data = ipfs::DecodeUnixfs(node->data);
    if (!data.ok()) return data.error();
    return std::make_pair(std::move(node).value(), std::move(data).value());
  }

  base::Status Directory(const Node& node, const std::string& path) {
    const bool sharded = node.second.type == ipfs::UnixfsType::kHamtShard;
    if (!sharded && node.second.type != ipfs::UnixfsType::kDirectory) return base::Error(path + ": not a directory");
    for (const ipfs::Link& link : node.first.links) {
      base::Status status = base::OkStatus();
      if (sharded && link.name.size() == kShardLinkName) {
        // A nested shard keeps the same path, so its entries appear at this directory's level.
        status = Directory(link.cid, path);
      } else {
        const std::string name = sharded ? link.name.substr(kShardLinkName) : link.name;
        // The root's path is empty, so top-level names carry no leading slash.
        status = Entry(link.cid, path.empty() ? name : path + "/" + name);
      }
      if (!status.ok()) return status;
    }
    return base::OkStatus();
  }

  base::Status Entry(const ipfs::Cid& cid, const std::string& path) {
    base::Result<std::string> bytes = std::string();
    // A raw block is a whole file by itself, stored without any node to decode.
    if (cid.codec() == ipfs::kCodecRaw) {
      bytes = Checked(cid);
    } else {
      auto node = Decoded(cid);
      if (!node.ok()) return node.error();
      // Any dag-pb node that is not a file goes to Directory, which fails unless it is a
      // directory.
      if (node->second.type != ipfs::UnixfsType::kFile) return Directory(*node, path);
      bytes = File(*node, cid);
    }
    if (!bytes.ok()) return bytes.error();
    // A repeated path replaces the earlier content.
    tree_.files[path] = std::move(bytes).value();
    return base::OkStatus();
  }

  base::Result<std::string> FileBytes(const ipfs::Cid& cid) {
    if (cid.codec() == ipfs::kCodecRaw) return Checked(cid);
    auto node = Decoded(cid);
    if (!node.ok()) return node.error();
    return File(*node, cid);
  }

  base::Result<std::string> File(const Node& node, const ipfs::Cid& cid) {
    const ipfs::UnixfsData& data = node.second;
    // Every link needs its own entry in blocksizes, in the same order.
    if (data.type != ipfs::UnixfsType::kFile || data.blocksizes.size() != node.first.links.size()) {
      return base::Error(cid.String() + ": not a file node");
    }
    // Inline data precedes the children's bytes; none counts as empty.
    std::string out = data.data.value_or("");
    for (std::size_t i = 0; i < node.first.links.size(); ++i) {
      auto part = FileBytes(node.first.links[i].cid);
      if (!part.ok()) return part.error();
      if (part->size() != data.blocksizes[i]) return base::Error(cid.String() + ": block size mismatch");
      out += *part;
    }
    // filesize is optional and is checked only when present.
    if (data.filesize && *data.filesize != out.size()) return base::Error(cid.String() + ": file size mismatch");
    return out;
  }

  const FetchBlock& fetch_;
  FetchedTree tree_;
};

}  // namespace

base::Result<FetchedTree> FetchVerified(const FetchBlock& fetch, const ipfs::Cid& root) {
  Walk walk(fetch);
  base::Status status = walk.Directory(root, "");
  if (!status.ok()) return status.error();
  return std::move(walk.tree());
}

}  // namespace velmora::testing
