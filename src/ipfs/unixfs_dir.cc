/*
 * Reads plain and HAMT-sharded UnixFS directories from a BlockSource through LoadNode. LookupChild
 * scans a plain directory's links by exact name, or hands a shard to LookupShard, which hashes the
 * name once and follows one sub-shard per level. ResolvePath chains LookupChild over a list of
 * names and records the root, each shard and each child in an optional PathTrace. ListDirectory
 * collects the entries, recursing through sub-shards, and sorts them by name.
 */
#include "ipfs/unixfs_dir.h"

#include <algorithm>
#include <utility>

#include "ipfs/hamt.h"

namespace velmora::ipfs {
namespace {

// Shard link names start with a two-character slot name. Exactly two characters mean a sub-shard;
// more mean an entry whose name follows the prefix.
constexpr std::size_t kSlotNameLength = 2;

base::Status CheckShard(const UnixfsNode& shard) {
  if (shard.data.type != UnixfsType::kHamtShard) return base::Error("unixfs: bad hamt shard");
  if (shard.data.hash_type != kHamtHashMurmur3 || shard.data.fanout != kHamtFanout) {
    return base::Error("unixfs: unsupported hamt");
  }
  return base::OkStatus();
}

base::Result<Cid> LookupShard(const BlockSource& source, const UnixfsNode& root, std::string_view name,
                              std::vector<Cid>* shards) {
  // The hash is computed once and each level reads its own slot from it, so at most kHamtHashBytes
  // shards are visited.
  const std::uint64_t hash = HamtHash(name);
  UnixfsNode shard = root;
  for (int level = 0; level < kHamtHashBytes; ++level) {
    if (auto s = CheckShard(shard); !s) return s.error();
    const std::string prefix = HamtSlotName(HamtSlot(hash, level));
    const Link* sub_shard = nullptr;
    for (const Link& link : shard.links) {
      // Links of other slots are skipped. A matching entry returns at once, while a sub-shard link
      // is kept until the scan ends.
      if (link.name.compare(0, kSlotNameLength, prefix) != 0) continue;
      if (link.name.size() == kSlotNameLength) {
        sub_shard = &link;
      } else if (std::string_view(link.name).substr(kSlotNameLength) == name) {
        return link.cid;
      }
    }
    // With neither the entry nor a sub-shard under this slot, the name is absent.
    if (sub_shard == nullptr) return base::Error(kErrNoSuchName);
    // Each sub-shard read is recorded here, which is how shard CIDs get into a PathTrace's blocks.
    if (shards != nullptr) shards->push_back(sub_shard->cid);
    auto next = LoadNode(source, sub_shard->cid);
    if (!next.ok()) return next.error();
    shard = std::move(next).value();
  }
  return base::Error(kErrNoSuchName);
}

base::Status ListShard(const BlockSource& source, const UnixfsNode& shard, int level,
                       std::vector<DirEntry>* out) {
  if (auto s = CheckShard(shard); !s) return s;
  for (const Link& link : shard.links) {
    // A name shorter than the slot prefix cannot be split into slot and entry name.
    if (link.name.size() < kSlotNameLength) return base::Error("unixfs: bad hamt link name");
    if (link.name.size() > kSlotNameLength) {
      out->push_back(DirEntry{link.name.substr(kSlotNameLength), link.cid, link.tsize});
      continue;
    }
    // A sub-shard at the last level would need more hash bytes than there are.
    if (level + 1 == kHamtHashBytes) return base::Error("unixfs: hamt too deep");
    auto child = LoadNode(source, link.cid);
    if (!child.ok()) return child.error();
    if (auto s = ListShard(source, *child, level + 1, out); !s) return s;
  }
  return base::OkStatus();
}

}  // namespace

base::Result<Cid> LookupChild(const BlockSource& source, const UnixfsNode& dir, std::string_view name,
                              std::vector<Cid>* shards) {
  if (dir.data.type == UnixfsType::kHamtShard) return LookupShard(source, dir, name, shards);
  if (dir.data.type != UnixfsType::kDirectory) return base::Error(kErrNotDirectory);
  for (const Link& link : dir.links) {
    if (link.name == name) return link.cid;
  }
  return base::Error(kErrNoSuchName);
}

base::Result<UnixfsNode> ResolvePath(const BlockSource& source, const Cid& root,
                                     const std::vector<std::string>& names, PathTrace* trace) {
  if (trace != nullptr) {
    trace->roots.push_back(root);
    trace->blocks.push_back(root);
  }
  auto node = LoadNode(source, root);
  for (const std::string& name : names) {
    // A load failure stops the walk before the next lookup; the load result of the last child,
    // whether ok or not, is returned as it is.
    if (!node.ok()) return node;
    // With a trace, shard CIDs go into blocks between the parent and the child, which keeps blocks
    // in read order.
    auto child = LookupChild(source, *node, name, trace != nullptr ? &trace->blocks : nullptr);
    if (!child.ok()) return child.error();
    if (trace != nullptr) {
      trace->roots.push_back(*child);
      trace->blocks.push_back(*child);
    }
    node = LoadNode(source, *child);
  }
  return node;
}

base::Result<std::vector<DirEntry>> ListDirectory(const BlockSource& source, const UnixfsNode& dir) {
  std::vector<DirEntry> entries;
  if (dir.data.type == UnixfsType::kHamtShard) {
    if (auto s = ListShard(source, dir, 0, &entries); !s) return s.error();
  } else if (dir.data.type == UnixfsType::kDirectory) {
    for (const Link& link : dir.links) entries.push_back(DirEntry{link.name, link.cid, link.tsize});
  } else {
    return base::Error(kErrNotDirectory);
  }
  // Shard order follows the hashes, so entries are sorted to give the same name order whether or
  // not the directory is sharded.
  std::sort(entries.begin(), entries.end(),
            [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  return entries;
}

}  // namespace velmora::ipfs
