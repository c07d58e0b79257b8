/*
 * Parses serve's ADDR:PORT listen text into a host without brackets and a port, and builds the
 * http URL back from a host and a bound port, putting an IPv6 host back in brackets.
 */
#include "service/listen_address.h"

#include <charconv>

namespace velmora::service {

std::string ListenAddress::Url(int bound_port) const {
  // Parsing allows colons in a host only inside brackets, so a colon here means IPv6.
  const bool v6 = host.find(':') != std::string::npos;
  return "http://" + (v6 ? "[" + host + "]" : host) + ":" + std::to_string(bound_port);
}

base::Result<ListenAddress> ParseListenAddress(const std::string& text) {
  const base::Error bad("invalid listen address \"" + text + "\" (want ADDR:PORT, e.g. 127.0.0.1:8787)");
  // The last colon splits off the port, so "[::1]:8787" gives host "[::1]" and port text "8787".
  const std::size_t colon = text.rfind(':');
  // Rejects a missing colon, an empty host (":8787") and an empty port ("host:").
  if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) return bad;
  ListenAddress address{text.substr(0, colon), 0};
  if (address.host.front() == '[') {
    // An IPv6 address: in brackets, which alone may hold colons.
    if (address.host.size() < 3 || address.host.back() != ']') return bad;
    address.host = address.host.substr(1, address.host.size() - 2);
  } else if (address.host.find_first_of(":[]") != std::string::npos) {
    return bad;
  }
  const char* first = text.data() + colon + 1;
  const char* last = text.data() + text.size();
  auto [end, ec] = std::from_chars(first, last, address.port);
  // The port must use every remaining character: "80x" stops early and fails, and "-1" parses but
  // falls under 0.
  if (ec != std::errc() || end != last || address.port < 0 || address.port > 65535) return bad;
  return address;
}

}  // namespace velmora::service
