// Base58btc (the Bitcoin alphabet), the text form of version-0 CIDs.
#ifndef VELMORA_CODEC_BASE58_H_
#define VELMORA_CODEC_BASE58_H_

#include <string>
#include <string_view>

#include "base/error.h"

namespace velmora::codec {

std::string Base58Encode(std::string_view data);

// Fails with "invalid base58 data" on a character outside the alphabet.
base::Result<std::string> Base58Decode(std::string_view text);

}  // namespace velmora::codec

#endif  // VELMORA_CODEC_BASE58_H_
