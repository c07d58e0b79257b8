// Base64 in the standard alphabet with "=" padding. The decoder skips CR and
// LF anywhere in its input and reports the first bad byte as
// "illegal base64 data at input byte N", N being the offset in the original
// text (skipped line breaks counted), as Go's encoding/base64 does.
#ifndef VELMORA_CODEC_BASE64_H_
#define VELMORA_CODEC_BASE64_H_

#include <string>
#include <string_view>

#include "base/error.h"

namespace velmora::codec {

// One line of padded base64 text, no line break.
std::string Base64Encode(std::string_view data);

// The bytes encoded by `text`; fails on a character outside the alphabet, a
// misplaced or missing "=", or anything but line breaks after the padding.
base::Result<std::string> Base64Decode(std::string_view text);

}  // namespace velmora::codec

#endif  // VELMORA_CODEC_BASE64_H_
