// UnixFS HAMT sharding of a large directory: fanout 256, murmur3-x64-64
// (the first half of MurmurHash3 x64 128, seed 0, big-endian) of each name,
// slot = byte k of the hash at level k, sub-shards only where two or more
// entries share a slot.
#ifndef VELMORA_IPFS_HAMT_H_
#define VELMORA_IPFS_HAMT_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "ipfs/block_store.h"
#include "ipfs/node_info.h"

namespace velmora::ipfs {

// A directory turns into a HAMT once the sum of (name bytes + 36) over its
// entries reaches this.
inline constexpr std::uint64_t kShardThreshold = 262144;
inline constexpr std::uint64_t kEstimatedCidLength = 36;

// The hash a HAMT places `name` by, and its number of bytes (levels).
std::uint64_t HamtHash(std::string_view name);
inline constexpr int kHamtHashBytes = 8;
// The slot of `hash` at `level`: byte `level` of the hash, from the top.
int HamtSlot(std::uint64_t hash, int level);
// The two upper-case hex digits that begin the link names of `slot`: alone
// for a sub-shard, followed by the entry's name for an entry.
std::string HamtSlotName(int slot);

// The occupancy bitfield of a shard whose occupied slots are `slots`: 32
// bytes, slot i in byte 31 - i/8 at bit i%8, leading zero bytes removed.
std::string HamtBitfield(const std::vector<int>& slots);

// Builds the shards of the directory whose entries are `entries` (names
// unique), stores every shard node and returns the root shard. Fails with
// "hamt: entries cannot be separated" when two names hash alike.
base::Result<NodeInfo> BuildHamt(const std::vector<Link>& entries, BlockStore* store);

}  // namespace velmora::ipfs

#endif  // VELMORA_IPFS_HAMT_H_
