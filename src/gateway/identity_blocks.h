// A BlockSource that answers raw blocks under identity CIDs from the CIDs
// themselves (the trustless gateway's probe, /ipfs/bafkqaaa, is one) and
// asks another source for every other block. An identity CID of any other
// codec could link to blocks of no committed DAG, so it is not answered.
#ifndef VELMORA_GATEWAY_IDENTITY_BLOCKS_H_
#define VELMORA_GATEWAY_IDENTITY_BLOCKS_H_

#include <string>

#include "ipfs/block_source.h"
#include "ipfs/cid.h"

namespace velmora::gateway {

// Whether `cid` carries its bytes itself (an identity multihash).
inline bool IsIdentity(const ipfs::Cid& cid) { return !cid.empty() && cid.hash_code() == ipfs::kHashIdentity; }

// Whether `cid` is a raw block whose bytes are its own digest.
inline bool IsIdentityRaw(const ipfs::Cid& cid) { return IsIdentity(cid) && cid.codec() == ipfs::kCodecRaw; }

class IdentityBlocks : public ipfs::BlockSource {
 public:
  explicit IdentityBlocks(const ipfs::BlockSource* inner) : inner_(inner) {}

  base::Result<std::string> Get(const ipfs::Cid& cid) const override {
    if (IsIdentityRaw(cid)) return std::string(cid.digest());
    if (IsIdentity(cid)) return base::Error(kNotFound);
    return inner_->Get(cid);
  }

 private:
  const ipfs::BlockSource* inner_;
};

}  // namespace velmora::gateway

#endif  // VELMORA_GATEWAY_IDENTITY_BLOCKS_H_
