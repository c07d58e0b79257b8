// Who the client of a request is, for the access record: the peer's
// address, unless the peer is a proxy the operator trusts; then the address
// that proxy forwarded, in the last entry of X-Forwarded-For (the one the
// proxy itself added), or when there is none, the last "for=" of
// Forwarded. A forwarded value that is no IP address is ignored.
#ifndef VELMORA_SERVER_CLIENT_ADDRESS_H_
#define VELMORA_SERVER_CLIENT_ADDRESS_H_

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "server/http_server.h"

namespace velmora::server {

// An IP address (v4 or v6, without brackets) in its canonical text, an
// IPv4 address mapped into IPv6 as IPv4; fails with "invalid IP address".
base::Result<std::string> CanonicalAddress(std::string_view text);

// `peer` and every entry of `trusted` in canonical text.
std::string ClientAddress(const std::string& peer, const Headers& headers, const std::vector<std::string>& trusted);

}  // namespace velmora::server

#endif  // VELMORA_SERVER_CLIENT_ADDRESS_H_
