#include "store/dag_walk.h"

#include <unordered_set>

#include "ipfs/dag_pb.h"

namespace velmora::store {
namespace {

// Hashes and compares the blocks met by their places in `met`, so that the
// set of those seen holds a number each instead of a copy of the CID.
struct ByPlace {
  const std::vector<ipfs::Cid>* met;
  std::size_t operator()(std::size_t place) const { return ipfs::CidHash()((*met)[place]); }
  bool operator()(std::size_t a, std::size_t b) const { return (*met)[a] == (*met)[b]; }
};

}  // namespace

base::Result<Walked> WalkDag(const ipfs::Cid& root, const LookupBlocks& lookup) {
  // Every distinct block met, level after level: [begin, end) is the level
  // being looked up, and the next one grows after it.
  std::vector<ipfs::Cid> met{root};
  std::unordered_set<std::size_t, ByPlace, ByPlace> seen(16, ByPlace{&met}, ByPlace{&met});
  seen.insert(0);
  for (std::size_t begin = 0, end = met.size(); begin < end; begin = end, end = met.size()) {
    base::Result<std::vector<Looked>> looked = lookup(std::span<const ipfs::Cid>(met).subspan(begin, end - begin));
    if (!looked.ok()) return looked.error();
    for (std::size_t i = begin; i < end; ++i) {
      const Looked& block = (*looked)[i - begin];
      if (!block.present) {
        Walked walked;
        walked.missing = met[i];
        met.resize(begin);
        walked.reached = std::move(met);
        return walked;
      }
      if (met[i].codec() != ipfs::kCodecDagPb) continue;
      base::Result<ipfs::PbNode> node = ipfs::DecodeDagPb(block.node);
      if (!node.ok()) return node.error();
      for (ipfs::Link& link : node->links) {
        met.push_back(std::move(link.cid));
        if (!seen.insert(met.size() - 1).second) met.pop_back();
      }
    }
  }
  Walked walked;
  walked.reached = std::move(met);
  return walked;
}

}  // namespace velmora::store
