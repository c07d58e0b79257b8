/*
 * Validates an upload part before any of it is stored: the whole CAR is read first, its root must
 * equal the request's root, and then each block is checked in order. The first block with an
 * unsupported CID, data over the size limit, or a dag-pb body that does not decode ends the check
 * with an error.
 */
#include "service/part_check.h"

#include "ipfs/dag_pb.h"

namespace velmora::service {

bool Storable(const ipfs::Cid& cid) {
  // The digest length is checked as well as the hash code, so a CID that says sha2-256 but carries
  // a digest of any length other than 32 bytes is refused.
  return cid.hash_code() == ipfs::kHashSha256 && cid.digest().size() == 32 &&
         (cid.codec() == ipfs::kCodecDagPb || cid.codec() == ipfs::kCodecRaw);
}

base::Result<car::Car> CheckPart(std::string_view bytes, const ipfs::Cid& root, std::size_t max_block) {
  base::Result<car::Car> part = car::ReadCar(bytes);
  if (!part.ok()) return base::Error("invalid car: " + part.error().message());
  if (!(part->root == root)) return base::Error("car root " + part->root.String() + " is not the request's root");
  for (const car::Block& block : part->blocks) {
    if (!Storable(block.cid)) return base::Error("unsupported block codec in " + block.cid.String());
    // The comparison is strict: a block of exactly max_block bytes passes.
    if (block.data.size() > max_block) {
      return base::Error("block " + block.cid.String() + " is larger than " + std::to_string(max_block) + " bytes");
    }
    // Raw blocks have no structure to check, so only dag-pb blocks go on to decoding.
    if (block.cid.codec() != ipfs::kCodecDagPb) continue;
    base::Result<ipfs::PbNode> node = ipfs::DecodeDagPb(block.data);
    if (!node.ok()) return base::Error("invalid dag-pb block " + block.cid.String() + ": " + node.error().message());
  }
  // The blocks point into `bytes`, so the caller must keep that buffer alive while it uses the
  // result.
  return part;
}

}  // namespace velmora::service
