// serve's --listen value: ADDR:PORT, where ADDR is an IPv4 address, a host
// name, or an IPv6 address in brackets ("[::1]:8787"), and PORT 0 to 65535
// (0: a free port).
#ifndef VELMORA_SERVICE_LISTEN_ADDRESS_H_
#define VELMORA_SERVICE_LISTEN_ADDRESS_H_

#include <string>

#include "base/error.h"

namespace velmora::service {

struct ListenAddress {
  std::string host;  // without brackets
  int port = 0;

  // "http://HOST:PORT", the IPv6 address in brackets again.
  std::string Url(int bound_port) const;
};

// Fails with "invalid listen address \"TEXT\" (want ADDR:PORT, e.g. 127.0.0.1:8787)".
base::Result<ListenAddress> ParseListenAddress(const std::string& text);

}  // namespace velmora::service

#endif  // VELMORA_SERVICE_LISTEN_ADDRESS_H_
