// A CID as the first label of a subdomain gateway host. Host names lose
// their letter case, so only the multibase encodings without case carry a
// CID there: base32 in its canonical form, and base2, base8, base10,
// base16, base32hex, base32z and base36, which the gateway redirects to the
// canonical form. Base58 (every CIDv0) cannot survive the trip.
#ifndef VELMORA_GATEWAY_CID_LABEL_H_
#define VELMORA_GATEWAY_CID_LABEL_H_

#include <cstddef>
#include <string_view>

#include "base/error.h"
#include "ipfs/cid.h"

namespace velmora::gateway {

// A DNS label, such as the first one of a host name, holds at most this
// many characters.
inline constexpr std::size_t kMaxLabel = 63;

// The 400 text for a label that is no CID in a case-insensitive base.
inline constexpr const char* kNeedsBase32 =
    "invalid cid: a subdomain needs the CIDv1 in base32 (a host name loses the letter case of base58 and CIDv0)";

struct CidLabel {
  ipfs::Cid cid;           // always version 1
  bool canonical = false;  // `label` is cid.String(): serve it, else redirect there
};

// The CID `label` (lower case, as host names are compared) names; fails
// with kNeedsBase32.
base::Result<CidLabel> ParseCidLabel(std::string_view label);

// `cid` as version 1: a CIDv0 is the same DAG-PB block under 0x01 0x70.
ipfs::Cid AsVersion1(const ipfs::Cid& cid);

}  // namespace velmora::gateway

#endif  // VELMORA_GATEWAY_CID_LABEL_H_
