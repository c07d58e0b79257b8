/*
 * Implements DagWalk with an explicit stack of link lists. The first Next visits the root; later
 * calls take the next link of the top frame and skip CIDs already visited.
 */
#include "car/dag_walk.h"

#include <utility>

#include "ipfs/dag_pb.h"

namespace velmora::car {

DagWalk::DagWalk(const ipfs::BlockSource* source, ipfs::Cid root) : source_(source), root_(std::move(root)) {}

base::Result<std::optional<WalkedBlock>> DagWalk::Visit(const ipfs::Cid& cid) {
  visited_.insert(cid);
  auto bytes = source_->Get(cid);
  if (!bytes.ok()) return bytes.error();
  if (cid.codec() == ipfs::kCodecDagPb) {
    auto node = ipfs::DecodeDagPb(*bytes);
    if (!node.ok()) return node.error();
    // Leaves and link-less nodes push no frame, so every frame has links left when pushed.
    if (!node->links.empty()) stack_.push_back(Frame{std::move(node->links)});
  }
  return std::optional<WalkedBlock>(WalkedBlock{cid, std::move(bytes).value()});
}

base::Result<std::optional<WalkedBlock>> DagWalk::Next() {
  if (!started_) {
    started_ = true;
    return Visit(root_);
  }
  while (!stack_.empty()) {
    Frame& top = stack_.back();
    if (top.next == top.links.size()) {
      stack_.pop_back();
      continue;
    }
    const ipfs::Cid cid = top.links[top.next++].cid;
    // Visited is checked when a link is taken, not when it is pushed, so a CID can sit in several
    // frames but is read once.
    if (visited_.count(cid) != 0) continue;
    return Visit(cid);
  }
  // Once the stack is empty, every later call ends here too.
  return std::optional<WalkedBlock>();
}

}  // namespace velmora::car
