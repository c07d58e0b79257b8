// The UnixFS Data message as this program writes it: only Type (1), Data (2),
// filesize (3), blocksizes (4, one tag per value, not packed), hashType (5)
// and fanout (6), in ascending field order, each only when set.
#ifndef VELMORA_IPFS_UNIXFS_H_
#define VELMORA_IPFS_UNIXFS_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace velmora::ipfs {

enum class UnixfsType : std::uint64_t {
  kRaw = 0,
  kDirectory = 1,
  kFile = 2,
  kMetadata = 3,
  kSymlink = 4,
  kHamtShard = 5,
};

inline constexpr std::uint64_t kHamtHashMurmur3 = 0x22;
inline constexpr std::uint64_t kHamtFanout = 256;

struct UnixfsData {
  UnixfsType type = UnixfsType::kRaw;
  std::optional<std::string> data;
  std::optional<std::uint64_t> filesize;
  std::vector<std::uint64_t> blocksizes;
  std::optional<std::uint64_t> hash_type;
  std::optional<std::uint64_t> fanout;
};

std::string EncodeUnixfs(const UnixfsData& message);
// The Data of a plain directory node: the two bytes 08 01.
std::string DirectoryData();
// The Data of a file node over children of the given file sizes.
std::string FileData(const std::vector<std::uint64_t>& blocksizes);
// The Data of a HAMT shard node with the occupancy `bitfield`.
std::string ShardData(std::string bitfield);

// Fails with "unixfs: <reason>" on malformed input or a field this program
// does not know.
base::Result<UnixfsData> DecodeUnixfs(std::string_view bytes);

}  // namespace velmora::ipfs

#endif  // VELMORA_IPFS_UNIXFS_H_
