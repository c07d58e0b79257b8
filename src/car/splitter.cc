/*
 * Splitter runs two walks over the store. Create runs a planning walk to the end, which fails
 * early on a missing block and yields the part sizes and their total. It then starts a building
 * walk with those sizes, from which Next takes one part per call.
 */
#include "car/splitter.h"

#include <utility>
#include <vector>

namespace velmora::car {

Splitter::Splitter(SplitWalk walk, std::uint64_t part_count, std::uint64_t total_bytes)
    : walk_(std::move(walk)), part_count_(part_count), total_bytes_(total_bytes) {}

base::Result<std::unique_ptr<Splitter>> Splitter::Create(const ipfs::BlockStore& store, const ipfs::Cid& root,
                                                         std::uint64_t target_size) {
  auto plan = SplitWalk::Start(store, root, target_size, SplitWalk::Mode::kPlan, {});
  if (!plan) return plan.error();
  std::vector<std::uint64_t> sizes;
  std::uint64_t total = 0;
  while (true) {
    auto part = plan->Next();
    if (!part) return part.error();
    if (!part->has_value()) break;
    sizes.push_back((*part)->size);
    total += (*part)->size;
  }
  const std::uint64_t count = sizes.size();
  // The planned sizes let the building walk reserve each part's buffer once.
  auto walk = SplitWalk::Start(store, root, target_size, SplitWalk::Mode::kBuild, std::move(sizes));
  if (!walk) return walk.error();
  return std::unique_ptr<Splitter>(new Splitter(std::move(walk).value(), count, total));
}

base::Result<std::optional<std::string>> Splitter::Next() {
  if (failure_) return *failure_;
  auto part = walk_.Next();
  if (!part) {
    // The error is kept, so later calls return it instead of resuming a walk that stopped partway
    // through a part.
    failure_ = part.error();
    return part.error();
  }
  if (!part->has_value()) return std::optional<std::string>();
  return std::optional<std::string>(std::move((*part)->bytes));
}

}  // namespace velmora::car
