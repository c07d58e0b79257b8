/*
 * Implements SplitWalk. Take appends one block's section to the open part and pushes a frame when
 * the block has links. Next takes links from the top frame until a block passes the target.
 * OpenPart starts a part with the header and one section per frame. Both modes run the same code:
 * planning only adds up sizes while building also appends bytes, so the two passes agree on each
 * part's size.
 */
#include "car/split_walk.h"

#include <utility>

#include "car/car_format.h"
#include "car/car_writer.h"

namespace velmora::car {

SplitWalk::SplitWalk(const ipfs::BlockStore& store, const ipfs::Cid& root, std::uint64_t target_size,
                     Mode mode, std::vector<std::uint64_t> planned_sizes)
    : store_(&store), root_(root), target_size_(target_size), mode_(mode), planned_sizes_(std::move(planned_sizes)) {}

base::Result<SplitWalk> SplitWalk::Start(const ipfs::BlockStore& store, const ipfs::Cid& root,
                                         std::uint64_t target_size, Mode mode,
                                         std::vector<std::uint64_t> planned_sizes) {
  SplitWalk walk(store, root, target_size, mode, std::move(planned_sizes));
  walk.OpenPart();
  // The root always goes into the first part; no size check applies to it.
  auto taken = walk.Take(root);
  if (!taken) return taken.error();
  return walk;
}

base::Result<std::optional<SplitWalk::Part>> SplitWalk::Next() {
  if (open_pending_) {
    open_pending_ = false;
    OpenPart();
  }
  while (true) {
    while (!stack_.empty() && stack_.back().next == stack_.back().links.size()) stack_.pop_back();
    if (stack_.empty()) {
      // Nothing pending: hand out the open part, if any, and then the end.
      std::optional<Part> last = std::move(part_);
      part_.reset();
      // part_ is reset, so a later call with nothing pending returns the empty optional again.
      return last;
    }
    Frame& parent = stack_.back();
    const ipfs::Cid cid = parent.links[parent.next++].cid;
    const std::uint64_t size_before = part_->size;
    auto data_size = Take(cid);
    if (!data_size) return data_size.error();
    // The check uses the block's own bytes, not its section. With a target of 1000 and 900 bytes
    // so far, a 150-byte block gives 1050 > 1000 and closes the part, which keeps the block and so
    // ends above the target.
    if (size_before > 0 && size_before + *data_size > target_size_) {
      // The next part opens with the chain as it stands now, but only when
      // asked for, so that no second part buffer exists before then.
      std::optional<Part> closed = std::move(part_);
      part_.reset();
      open_pending_ = true;
      return closed;
    }
  }
}

base::Result<std::uint64_t> SplitWalk::Take(const ipfs::Cid& cid) {
  std::string bytes;
  std::uint64_t data_size = 0;
  if (mode_ == Mode::kBuild) {
    auto got = store_->Get(cid);
    if (!got) return got.error();
    bytes = std::move(got).value();
    data_size = bytes.size();
  } else {
    auto size = store_->Size(cid);
    if (!size) return size.error();
    data_size = *size;
  }
  // The section goes in before the frame is pushed, so a closing node with links is in this part
  // and also in the next part's chain.
  AppendSection(cid, bytes, data_size);
  auto links = store_->Links(cid);
  if (!links) return links.error();
  if (!links->empty()) {
    // The frame keeps the node's bytes so every later part opened beneath it can repeat its
    // section.
    stack_.push_back(Frame{cid, std::move(links).value(), 0, data_size, std::move(bytes)});
  }
  return data_size;
}

void SplitWalk::AppendSection(const ipfs::Cid& cid, const std::string& bytes, std::uint64_t data_size) {
  part_->size += BlockSectionSize(cid, data_size);
  if (mode_ == Mode::kBuild) AppendBlockSection(&part_->bytes, cid, bytes);
}

void SplitWalk::OpenPart() {
  part_.emplace(Part{0, std::string()});
  if (mode_ == Mode::kBuild) {
    if (parts_opened_ < planned_sizes_.size()) {
      // parts_opened_ indexes the plan from 0; a part beyond the plan gets no reservation.
      part_->bytes.reserve(planned_sizes_[parts_opened_]);
    }
    AppendHeaderSection(&part_->bytes, root_);
  }
  ++parts_opened_;
  // Size is counted apart from the bytes, so planning mode, with an empty buffer, gets the same
  // numbers.
  part_->size = HeaderSectionSize(root_);
  for (const Frame& frame : stack_) AppendSection(frame.cid, frame.bytes, frame.data_size);
}

}  // namespace velmora::car
