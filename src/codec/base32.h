// RFC 4648 base32 in lower case without "=" fill, the alphabet of CIDv1 text.
#ifndef VELMORA_CODEC_BASE32_H_
#define VELMORA_CODEC_BASE32_H_

#include <string>
#include <string_view>

#include "base/error.h"

namespace velmora::codec {

// Lower-case, unpadded.
std::string Base32Encode(std::string_view data);

// Accepts lower or upper case, no fill characters. Fails with "invalid base32
// data" on a character outside the alphabet, an impossible length, or
// non-zero trailing bits.
base::Result<std::string> Base32Decode(std::string_view text);

}  // namespace velmora::codec

#endif  // VELMORA_CODEC_BASE32_H_
