#include "ipfs/staging_dir.h"

#include <algorithm>

#include "ipfs/dag_pb.h"
#include "ipfs/hamt.h"
#include "ipfs/unixfs.h"

namespace velmora::ipfs {

std::size_t StagingDir::AddFile(std::string name) {
  estimated_size_ += name.size() + kEstimatedCidLength;
  entries_.push_back(StagingEntry{std::move(name), Cid(), 0, nullptr});
  return entries_.size() - 1;
}

StagingDir* StagingDir::AddDir(std::string name) {
  estimated_size_ += name.size() + kEstimatedCidLength;
  entries_.push_back(StagingEntry{std::move(name), Cid(), 0, std::make_unique<StagingDir>()});
  return entries_.back().dir.get();
}

void StagingDir::SetNode(std::size_t index, const NodeInfo& node) {
  entries_[index].cid = node.cid;
  entries_[index].tsize = node.tsize;
}

bool StagingDir::sharded() const { return estimated_size_ >= kShardThreshold; }

base::Result<NodeInfo> StagingDir::Finalise(BlockStore* store) {
  for (StagingEntry& entry : entries_) {
    if (!entry.dir) continue;
    auto node = entry.dir->Finalise(store);
    if (!node.ok()) return node;
    entry.cid = node->cid;
    entry.tsize = node->tsize;
    entry.dir.reset();
  }
  std::sort(entries_.begin(), entries_.end(),
            [](const StagingEntry& a, const StagingEntry& b) { return a.name < b.name; });
  std::vector<Link> links;
  links.reserve(entries_.size());
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    if (entries_[i].cid.empty()) return base::Error("entry without a node: " + entries_[i].name);
    if (i > 0 && entries_[i].name == entries_[i - 1].name) {
      return base::Error("duplicate entry: " + entries_[i].name);
    }
    links.push_back(Link{entries_[i].cid, entries_[i].name, entries_[i].tsize});
  }
  if (sharded()) return BuildHamt(links, store);
  NodeInfo node;
  for (const Link& link : links) node.tsize += link.tsize;
  std::string bytes = EncodeDagPb(std::move(links), DirectoryData());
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
