#include "store/postgresql/dag_walk.h"

#include <algorithm>
#include <unordered_set>

#include "ipfs/dag_pb.h"

namespace velmora::store::postgresql {

base::Result<std::optional<ipfs::Cid>> FirstMissing(const ipfs::Cid& root, const FindBatch& find) {
  std::unordered_set<ipfs::Cid, ipfs::CidHash> seen{root};
  std::vector<ipfs::Cid> level{root};
  while (!level.empty()) {
    // The links of this level's nodes, in order: the next level.
    std::vector<std::vector<ipfs::Cid>> links(level.size());
    for (std::size_t start = 0; start < level.size(); start += kWalkBatch) {
      const std::size_t end = std::min(level.size(), start + kWalkBatch);
      std::vector<WantedBlock> batch;
      batch.reserve(end - start);
      for (std::size_t i = start; i < end; ++i) {
        batch.push_back({level[i].bytes(), level[i].codec() == ipfs::kCodecDagPb});
      }
      std::vector<bool> stored(batch.size(), false);
      base::Status status = find(batch, [&](std::size_t index, std::string_view data) -> base::Status {
        stored[index] = true;
        if (!batch[index].data) return base::OkStatus();
        base::Result<ipfs::PbNode> node = ipfs::DecodeDagPb(data);
        if (!node.ok()) return node.error();
        for (ipfs::Link& link : node->links) links[start + index].push_back(std::move(link.cid));
        return base::OkStatus();
      });
      if (!status.ok()) return status.error();
      auto absent = std::find(stored.begin(), stored.end(), false);
      if (absent != stored.end()) return std::optional<ipfs::Cid>(level[start + (absent - stored.begin())]);
    }
    std::vector<ipfs::Cid> next;
    for (std::vector<ipfs::Cid>& node_links : links) {
      for (ipfs::Cid& cid : node_links) {
        if (seen.insert(cid).second) next.push_back(std::move(cid));
      }
    }
    level = std::move(next);
  }
  return std::optional<ipfs::Cid>();
}

}  // namespace velmora::store::postgresql
