#include "store/dag_walk.h"

#include <iterator>
#include <unordered_set>

#include "ipfs/dag_pb.h"

namespace velmora::store {

base::Result<Walked> WalkDag(const ipfs::Cid& root, const LookupBlocks& lookup) {
  Walked walked;
  std::unordered_set<ipfs::Cid, ipfs::CidHash> seen{root};
  std::vector<ipfs::Cid> level{root};
  while (!level.empty()) {
    base::Result<std::vector<Looked>> looked = lookup(level);
    if (!looked.ok()) return looked.error();
    std::vector<ipfs::Cid> next;
    for (std::size_t i = 0; i < level.size(); ++i) {
      const Looked& block = (*looked)[i];
      if (!block.present) {
        walked.missing = level[i];
        return walked;
      }
      if (level[i].codec() != ipfs::kCodecDagPb) continue;
      base::Result<ipfs::PbNode> node = ipfs::DecodeDagPb(block.node);
      if (!node.ok()) return node.error();
      for (ipfs::Link& link : node->links) {
        if (seen.insert(link.cid).second) next.push_back(std::move(link.cid));
      }
    }
    walked.reached.insert(walked.reached.end(), std::make_move_iterator(level.begin()),
                          std::make_move_iterator(level.end()));
    level = std::move(next);
  }
  return walked;
}

}  // namespace velmora::store
