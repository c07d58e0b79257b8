/*
 * Builds the tree of file nodes over a file's stored leaves and stores each node it makes.
 * LayoutBuilder takes leaves in order through one shared cursor. Build grows the root one level at
 * a time, making the old root the first child of the new one, and Fill packs the rest of each
 * level with subtrees one level shallower. As a result every subtree except the last is full.
 */
#include "ipfs/file_layout.h"

#include "ipfs/dag_pb.h"
#include "ipfs/unixfs.h"

namespace velmora::ipfs {
namespace {

class LayoutBuilder {
 public:
  LayoutBuilder(const std::vector<NodeInfo>& leaves, BlockStore* store)
      : leaves_(leaves), store_(store) {}

  NodeInfo Build() {
    NodeInfo root = leaves_[next_++];
    // A new level starts only when leaves remain after a full root: for 1025 leaves, depth 1 takes
    // leaves 0 to 1023, then depth 2 holds that node plus a node over leaf 1024.
    for (int depth = 1; next_ < leaves_.size(); ++depth) {
      std::vector<NodeInfo> children;
      children.push_back(std::move(root));
      Fill(&children, depth);
      root = Store(children);
    }
    return root;
  }

 private:
  // Adds children at `depth` until the node is full or the leaves run out.
  void Fill(std::vector<NodeInfo>* children, int depth) {
    while (children->size() < kMaxFileLinks && next_ < leaves_.size()) {
      if (depth == 1) {
        children->push_back(leaves_[next_++]);
      } else {
        std::vector<NodeInfo> grand;
        Fill(&grand, depth - 1);
        // Each subtree below depth 1 is stored even when it ends up with a single child.
        children->push_back(Store(grand));
      }
    }
  }

  NodeInfo Store(const std::vector<NodeInfo>& children) {
    std::vector<Link> links;
    std::vector<std::uint64_t> sizes;
    links.reserve(children.size());
    sizes.reserve(children.size());
    NodeInfo node;
    for (const NodeInfo& child : children) {
      links.push_back(Link{child.cid, "", child.tsize});
      sizes.push_back(child.filesize);
      node.tsize += child.tsize;
      node.filesize += child.filesize;
    }
    std::string bytes = EncodeDagPb(std::move(links), FileData(sizes));
    // Tsize adds this node's own bytes to the children's totals; filesize counts file content
    // only.
    node.tsize += bytes.size();
    node.cid = Cid::Sum(kCodecDagPb, bytes);
    store_->Put(node.cid, std::move(bytes));
    return node;
  }

  const std::vector<NodeInfo>& leaves_;
  BlockStore* store_;
  std::size_t next_ = 0;
};

}  // namespace

NodeInfo BuildFileLayout(const std::vector<NodeInfo>& leaves, BlockStore* store) {
  if (leaves.empty()) {
    NodeInfo empty;
    empty.cid = Cid::Sum(kCodecRaw, "");
    store->Put(empty.cid, "");
    return empty;
  }
  return LayoutBuilder(leaves, store).Build();
}

}  // namespace velmora::ipfs
