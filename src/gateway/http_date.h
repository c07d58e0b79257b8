// HTTP dates (RFC 9110, section 5.6.7): written as IMF-fixdate, read in all
// three of the forms a recipient must accept.
#ifndef VELMORA_GATEWAY_HTTP_DATE_H_
#define VELMORA_GATEWAY_HTTP_DATE_H_

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::gateway {

// "Sun, 06 Nov 1994 08:49:37 GMT" for `seconds` since the Unix epoch.
std::string FormatHttpDate(std::time_t seconds);

// The seconds since the epoch of an IMF-fixdate ("Sun, 06 Nov 1994
// 08:49:37 GMT"), an RFC 850 date ("Sunday, 06-Nov-94 08:49:37 GMT"; a
// two-digit year more than 50 years ahead of `now` is taken from the
// century before) or an asctime date ("Sun Nov  6 08:49:37 1994"). The day
// name is not checked against the date. Anything else: nullopt, which makes
// the header that carried it count as absent.
std::optional<std::time_t> ParseHttpDate(std::string_view text, std::time_t now);

}  // namespace velmora::gateway

#endif  // VELMORA_GATEWAY_HTTP_DATE_H_
