// What both platform clients say when a request cannot be carried out, and
// the check every request passes before anything is sent.
#ifndef VELMORA_HTTP_TRANSPORT_ERROR_H_
#define VELMORA_HTTP_TRANSPORT_ERROR_H_

#include <optional>
#include <string_view>

#include "base/error.h"
#include "http/http_client.h"

namespace velmora::http {

// `<Op> "<url>": <reason>`, with the method written as Post, Get, Put.
base::Error TransportError(const HttpRequest& request, std::string_view reason);

// A header value that would end the header line early (CR, LF or NUL) is
// refused, so that no value (a token, a request id from an answer) can add
// headers of its own.
std::optional<base::Error> CheckHeaderValues(const HttpRequest& request);

}  // namespace velmora::http

#endif  // VELMORA_HTTP_TRANSPORT_ERROR_H_
