/*
 * Collects a directory's entries while the tree is walked and, once the directory is complete,
 * stores it as a dag-pb directory node or a HAMT. Each Add call raises unfinished_, and SetNode
 * lowers it when an entry's CID and Tsize arrive. EndWalk drops the one count held for the walk
 * itself.
 */
#include "ipfs/staging_dir.h"

#include <algorithm>

#include "ipfs/dag_pb.h"
#include "ipfs/hamt.h"
#include "ipfs/unixfs.h"

namespace velmora::ipfs {

std::size_t StagingDir::AddFile(std::string name) {
  // Each entry adds its name length plus a fixed CID length to the estimate that sharded()
  // compares with kShardThreshold.
  estimated_size_ += name.size() + kEstimatedCidLength;
  entries_.push_back(StagingEntry{std::move(name), Cid(), 0, nullptr});
  ++unfinished_;
  return entries_.size() - 1;
}

StagingDir* StagingDir::AddDir(std::string name) {
  estimated_size_ += name.size() + kEstimatedCidLength;
  entries_.push_back(
      StagingEntry{std::move(name), Cid(), 0, std::make_unique<StagingDir>(this, entries_.size())});
  ++unfinished_;
  return entries_.back().dir.get();
}

void StagingDir::SetNode(std::size_t index, const NodeInfo& node) {
  entries_[index].cid = node.cid;
  entries_[index].tsize = node.tsize;
  entries_[index].dir.reset();
  --unfinished_;
}

void StagingDir::EndWalk() { --unfinished_; }

bool StagingDir::sharded() const { return estimated_size_ >= kShardThreshold; }

base::Result<NodeInfo> StagingDir::Build(BlockStore* store) {
  std::vector<Link> links;
  links.reserve(entries_.size());
  for (const StagingEntry& entry : entries_) links.push_back(Link{entry.cid, entry.name, entry.tsize});
  // Links sort by name bytes whatever order the entries arrived in, so equal trees give equal
  // nodes, and any duplicates end up adjacent.
  std::sort(links.begin(), links.end(), [](const Link& a, const Link& b) { return a.name < b.name; });
  for (std::size_t i = 1; i < links.size(); ++i) {
    if (links[i].name == links[i - 1].name) return base::Error("duplicate entry: " + links[i].name);
  }
  if (sharded()) return BuildHamt(links, store);
  NodeInfo node;
  for (const Link& link : links) node.tsize += link.tsize;
  std::string bytes = EncodeDagPb(std::move(links), DirectoryData());
  // Tsize is the sum of the links' Tsize plus the encoded node length.
  node.tsize += bytes.size();
  node.cid = Cid::Sum(kCodecDagPb, bytes);
  store->Put(node.cid, std::move(bytes));
  return node;
}

const StagingEntry* StagingDir::Find(const std::string& name) const {
  for (const StagingEntry& entry : entries_) {
    if (entry.name == name) return &entry;
  }
  return nullptr;
}

}  // namespace velmora::ipfs
