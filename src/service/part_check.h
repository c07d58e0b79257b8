// The checks of an upload part before anything of it is stored: a whole
// CARv1 whose single root is the request's root, every block at most a
// given size with its bytes matching its CID (sha2-256; dag-pb or raw), and
// every dag-pb block a node that decodes.
#ifndef VELMORA_SERVICE_PART_CHECK_H_
#define VELMORA_SERVICE_PART_CHECK_H_

#include <cstddef>
#include <string_view>

#include "base/error.h"
#include "car/car_reader.h"
#include "ipfs/cid.h"

namespace velmora::service {

// The part's blocks (pointing into `bytes`), or the first fault found:
// "invalid car: <reader's error>", "car root <cid> is not the request's
// root", "unsupported block codec in <cid>", "block <cid> is larger than
// <max_block> bytes", "invalid dag-pb block <cid>: <cause>".
base::Result<car::Car> CheckPart(std::string_view bytes, const ipfs::Cid& root, std::size_t max_block);

// Whether a CID names a block this service keeps: sha2-256, dag-pb or raw.
bool Storable(const ipfs::Cid& cid);

}  // namespace velmora::service

#endif  // VELMORA_SERVICE_PART_CHECK_H_
