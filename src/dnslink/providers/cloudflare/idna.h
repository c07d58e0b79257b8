// Domain names between their Unicode form and their ASCII form, label by
// label: a label holding non-ASCII characters travels as "xn--" followed by
// its Punycode (RFC 3492). Cloudflare filters zones by the Unicode form and
// stores record names in the ASCII form.
#ifndef VELMORA_DNSLINK_PROVIDERS_CLOUDFLARE_IDNA_H_
#define VELMORA_DNSLINK_PROVIDERS_CLOUDFLARE_IDNA_H_

#include <optional>
#include <string>
#include <string_view>

namespace velmora::dnslink::cloudflare {

// RFC 3492 encoding of a sequence of code points; nullopt on overflow.
std::optional<std::string> PunycodeEncode(const std::u32string& code_points);
// RFC 3492 decoding; nullopt when `text` is not valid Punycode.
std::optional<std::u32string> PunycodeDecode(std::string_view text);

// The ASCII form of a domain name: an ASCII label stays as it is; a label
// with non-ASCII characters is lower-cased (ASCII and the common Latin,
// Greek and Cyrillic capitals) and becomes "xn--" and its Punycode. A label
// that is not UTF-8, or cannot be encoded, is kept as it is.
std::string DomainToAscii(std::string_view domain);

// The Unicode form: every label beginning "xn--" (any case) that decodes is
// replaced by its UTF-8 text; other labels stay as they are.
std::string DomainToUnicode(std::string_view domain);

}  // namespace velmora::dnslink::cloudflare

#endif  // VELMORA_DNSLINK_PROVIDERS_CLOUDFLARE_IDNA_H_
