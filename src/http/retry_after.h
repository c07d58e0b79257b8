// The Retry-After field of an answer (429, 503): how long the server asks
// the client to wait before it tries again.
#ifndef VELMORA_HTTP_RETRY_AFTER_H_
#define VELMORA_HTTP_RETRY_AFTER_H_

#include <chrono>
#include <optional>
#include <string_view>

#include "http/http_client.h"

namespace velmora::http {

// The wait that a Retry-After value asks for when read at `now`: a number of
// seconds, or an HTTP date in any of its three forms (IMF-fixdate, the
// obsolete RFC 850 and asctime forms), a date in the past giving 0. Whole
// seconds, rounded up; nullopt when the value is neither. Values beyond
// about 31 years are cut to that.
std::optional<std::chrono::seconds> ParseRetryAfter(std::string_view value,
                                                    std::chrono::system_clock::time_point now);

// ParseRetryAfter of the answer's Retry-After field (the name in any case);
// nullopt when it has none or it cannot be read.
std::optional<std::chrono::seconds> RetryAfter(const HttpResponse& response,
                                               std::chrono::system_clock::time_point now);

}  // namespace velmora::http

#endif  // VELMORA_HTTP_RETRY_AFTER_H_
