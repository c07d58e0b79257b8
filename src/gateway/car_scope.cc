/*
 * Writes a scoped CAR lazily. Next sends the header first, then each block of plan.path without
 * following its links, then pops a depth-first stack that starts with the terminus. Visit appends
 * one block section and skips CIDs already sent and identity CIDs. It pushes the children the
 * scope takes in reverse, so they pop in link order. For file nodes it gives each child its
 * starting file offset from blocksizes, so that only children overlapping the byte range are kept.
 */
#include "gateway/car_scope.h"

#include <utility>

#include "car/car_writer.h"
#include "gateway/identity_blocks.h"
#include "ipfs/dag_pb.h"
#include "ipfs/unixfs.h"

namespace velmora::gateway {
namespace {

// A hamt shard's link to another shard has a name of two hex digits and
// nothing after them.
constexpr std::size_t kShardLinkName = 2;

}  // namespace

ScopedCarBody::ScopedCarBody(const ipfs::BlockSource* source, CarPlan plan) : source_(source), plan_(std::move(plan)) {
  stack_.push_back(Pending{plan_.terminus, 0});
}

base::Status ScopedCarBody::Visit(const Pending& pending, bool follow, std::string* out) {
  const ipfs::Cid& cid = pending.cid;
  // insert's second is false for a CID already sent, so a block reached by several links, or both
  // on the path and below it, is written once.
  if (!sent_.insert(cid).second || IsIdentity(cid)) return base::OkStatus();
  auto bytes = source_->Get(cid);
  if (!bytes.ok()) return bytes.error();
  car::AppendBlockSection(out, cid, *bytes);
  const bool terminus = cid == plan_.terminus;
  // Raw and other non-DAG-PB blocks have no links to follow, and with kBlock the terminus is sent
  // without its children.
  if (!follow || cid.codec() != ipfs::kCodecDagPb || (terminus && plan_.scope == DagScope::kBlock)) {
    return base::OkStatus();
  }
  auto node = ipfs::DecodeDagPb(*bytes);
  if (!node.ok()) return node.error();
  std::vector<Pending> children;
  if (plan_.scope == DagScope::kAll) {
    for (const ipfs::Link& link : node->links) children.push_back(Pending{link.cid, 0});
  } else if (auto data = ipfs::DecodeUnixfs(node->data); data.ok()) {
    if (data->type == ipfs::UnixfsType::kHamtShard) {
      for (const ipfs::Link& link : node->links) {
        // Only two-character names are links to sub-shards; longer names are entries, which
        // kEntity leaves out.
        if (link.name.size() == kShardLinkName) children.push_back(Pending{link.cid, 0});
      }
    } else if (data->type == ipfs::UnixfsType::kFile) {
      const bool sized = data->blocksizes.size() == node->links.size();
      // The node's own inline bytes come before its children's. Example: start 0, 10 inline bytes,
      // blocksizes {100, 100} and range 150..160. The children start at 10 and 110. The first
      // covers 10..109 and is skipped; the second covers 110..209 and is kept.
      std::uint64_t start = pending.start + (data->data ? data->data->size() : 0);
      for (std::size_t i = 0; i < node->links.size(); ++i) {
        const std::uint64_t size = sized ? data->blocksizes[i] : 0;
        // Without one size per link, the overlap cannot be told, so every child is kept.
        const bool wanted = !plan_.range || !sized ||
                            (start <= plan_.range->second && start + size > plan_.range->first);
        if (wanted) children.push_back(Pending{node->links[i].cid, start});
        start += size;
      }
    }
  }
  stack_.insert(stack_.end(), children.rbegin(), children.rend());
  return base::OkStatus();
}

base::Result<std::string> ScopedCarBody::Next() {
  std::string out;
  if (!header_sent_) {
    header_sent_ = true;
    car::AppendHeaderSection(&out, plan_.root);
    return out;
  }
  // A piece holds at least one block section, unless the walk is over.
  while (out.empty()) {
    if (next_path_ < plan_.path.size()) {
      // The path's blocks are sent for the client to check each step; their
      // other links are not followed.
      auto status = Visit(Pending{plan_.path[next_path_++], 0}, /*follow=*/false, &out);
      if (!status.ok()) return status.error();
      continue;
    }
    // Leaving the loop with out still empty tells the caller the walk is over.
    if (stack_.empty()) break;
    const Pending pending = stack_.back();
    stack_.pop_back();
    auto status = Visit(pending, /*follow=*/true, &out);
    if (!status.ok()) return status.error();
  }
  return out;
}

}  // namespace velmora::gateway
