/*
 * Builds a HAMT of shard nodes over directory entries, along with the hashing, slot, naming and
 * bitfield helpers it uses. BuildHamt hashes each name, sorts the entries by hash and hands the
 * whole range to BuildShard. For each level, BuildShard groups the entries by the hash byte for
 * that level. It recurses into a sub-shard for each group of two or more and stores every shard it
 * makes.
 */
#include "ipfs/hamt.h"

#include <algorithm>

#include "codec/murmur3.h"
#include "ipfs/dag_pb.h"
#include "ipfs/unixfs.h"

namespace velmora::ipfs {
namespace {

struct Placed {
  std::uint64_t hash;
  const Link* link;
};

// `entries` are sorted by hash and share their first `level` hash bytes, so
// each slot's entries are contiguous.
base::Result<NodeInfo> BuildShard(const Placed* begin, const Placed* end, int level,
                                  BlockStore* store) {
  std::vector<Link> links;
  std::vector<int> slots;
  std::uint64_t children_tsize = 0;
  for (const Placed* it = begin; it != end;) {
    const int slot = HamtSlot(it->hash, level);
    const Placed* group_end = it + 1;
    while (group_end != end && HamtSlot(group_end->hash, level) == slot) ++group_end;
    slots.push_back(slot);
    // A lone entry is linked directly, its name prefixed by the slot's two hex digits.
    if (group_end - it == 1) {
      links.push_back(Link{it->link->cid, HamtSlotName(slot) + it->link->name, it->link->tsize});
    } else {
      // At level 7 a group of two or more shares all eight hash bytes, so no deeper level could
      // split it.
      if (level + 1 == kHamtHashBytes) return base::Error("hamt: entries cannot be separated");
      auto child = BuildShard(it, group_end, level + 1, store);
      if (!child.ok()) return child;
      links.push_back(Link{child->cid, HamtSlotName(slot), child->tsize});
    }
    children_tsize += links.back().tsize;
    it = group_end;
  }
  // Slots arrive in rising order, and upper-case hex keeps that order byte-wise because digits
  // sort below A to F. So the name sort in EncodeDagPb leaves the links in slot order.
  std::string bytes = EncodeDagPb(std::move(links), ShardData(HamtBitfield(slots)));
  NodeInfo node;
  node.tsize = bytes.size() + children_tsize;
  node.cid = Cid::Sum(kCodecDagPb, bytes);
  store->Put(node.cid, std::move(bytes));
  return node;
}

}  // namespace

std::uint64_t HamtHash(std::string_view name) { return codec::Murmur3X64_128(name, 0).h1; }

int HamtSlot(std::uint64_t hash, int level) {
  // Level 0 shifts by 56 and takes the top byte; level 7 takes the lowest.
  return static_cast<int>((hash >> (8 * (kHamtHashBytes - 1 - level))) & 0xff);
}

std::string HamtSlotName(int slot) {
  static const char* kDigits = "0123456789ABCDEF";
  // Slot 171 gives "AB" and slot 5 gives "05".
  return {kDigits[slot >> 4], kDigits[slot & 15]};
}

std::string HamtBitfield(const std::vector<int>& slots) {
  std::string bits(32, '\0');
  for (int slot : slots) bits[31 - slot / 8] = static_cast<char>(bits[31 - slot / 8] | (1 << (slot % 8)));
  const std::size_t first = bits.find_first_not_of('\0');
  // An empty list of slots gives an empty string.
  return first == std::string::npos ? std::string() : bits.substr(first);
}

base::Result<NodeInfo> BuildHamt(const std::vector<Link>& entries, BlockStore* store) {
  std::vector<Placed> placed;
  placed.reserve(entries.size());
  // Placed points into entries, which must stay alive until BuildShard returns.
  for (const Link& link : entries) placed.push_back(Placed{HamtHash(link.name), &link});
  std::sort(placed.begin(), placed.end(),
            [](const Placed& a, const Placed& b) { return a.hash < b.hash; });
  return BuildShard(placed.data(), placed.data() + placed.size(), 0, store);
}

}  // namespace velmora::ipfs
