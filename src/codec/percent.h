// Percent-encoding of URL parts: every byte but the unreserved ones
// (letters, digits, "-", ".", "_", "~") as %XX with upper-case hex digits.
#ifndef VELMORA_CODEC_PERCENT_H_
#define VELMORA_CODEC_PERCENT_H_

#include <string>
#include <string_view>

namespace velmora::codec {

// `text` percent-encoded; with `blank_as_plus` a blank becomes "+" (the form
// of a query), else "%20" (the form of a path segment).
std::string PercentEscape(std::string_view text, bool blank_as_plus = false);

}  // namespace velmora::codec

#endif  // VELMORA_CODEC_PERCENT_H_
