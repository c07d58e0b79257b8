/*
 * Decides the client address for access records. ClientAddress returns the peer unless it is in
 * the trusted list. For a trusted peer it takes the last X-Forwarded-For entry or, failing that,
 * the node of the last Forwarded element, and keeps it only if CanonicalAddress parses it as an IP
 * address. The header parsing works on string_views into the headers; only CanonicalAddress builds
 * a new string.
 */
#include "server/client_address.h"

#include <boost/asio/ip/address.hpp>

#include <algorithm>

#include "base/text.h"

namespace velmora::server {
namespace {

// Strips only spaces and tabs, the white space allowed around list entries.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// The last comma-separated entry of every value of the header `name`
// together (a header sent twice is one list), "" when there is none.
std::string_view LastEntry(const Headers& headers, std::string_view name) {
  std::string_view last;
  for (const auto& [key, value] : headers) {
    if (!base::EqualFoldAscii(key, name)) continue;
    std::string_view entry = value;
    if (std::size_t comma = entry.rfind(','); comma != std::string_view::npos) entry = entry.substr(comma + 1);
    last = Trim(entry);
  }
  return last;
}

// The node of a Forwarded "for=" parameter: "192.0.2.1", "\"[2001:db8::1]:80\"".
std::string_view ForwardedFor(std::string_view element) {
  // Walks the ';'-separated pairs of one element, skips pairs other than for=, and returns at the
  // first for=.
  while (!element.empty()) {
    const std::size_t semicolon = element.find(';');
    std::string_view pair = Trim(element.substr(0, semicolon));
    element = semicolon == std::string_view::npos ? std::string_view() : element.substr(semicolon + 1);
    // The name is compared without regard to case, so "For=" counts too.
    if (pair.size() < 4 || !base::EqualFoldAscii(pair.substr(0, 4), "for=")) continue;
    std::string_view node = pair.substr(4);
    if (node.size() >= 2 && node.front() == '"' && node.back() == '"') node = node.substr(1, node.size() - 2);
    if (!node.empty() && node.front() == '[') {
      const std::size_t close = node.find(']');
      // "[2001:db8::1]:4711" gives "2001:db8::1"; a missing ']' gives "", which then fails to
      // parse.
      return close == std::string_view::npos ? std::string_view() : node.substr(1, close - 1);
    }
    // An IPv4 node may carry a port; an IPv6 one would be in brackets.
    if (std::count(node.begin(), node.end(), ':') == 1) node = node.substr(0, node.find(':'));
    return node;
  }
  return {};
}

}  // namespace

base::Result<std::string> CanonicalAddress(std::string_view text) {
  boost::system::error_code ec;
  // The error comes back in `ec` rather than as an exception.
  boost::asio::ip::address address = boost::asio::ip::make_address(std::string(text), ec);
  if (ec) return base::Error("invalid IP address");
  if (address.is_v6() && address.to_v6().is_v4_mapped()) {
    address = boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, address.to_v6());
  }
  return address.to_string();
}

std::string ClientAddress(const std::string& peer, const Headers& headers, const std::vector<std::string>& trusted) {
  // Plain string equality, hence the need for canonical text on both sides.
  if (std::find(trusted.begin(), trusted.end(), peer) == trusted.end()) return peer;
  std::string_view forwarded = LastEntry(headers, "X-Forwarded-For");
  if (forwarded.empty()) forwarded = ForwardedFor(LastEntry(headers, "Forwarded"));
  base::Result<std::string> address = CanonicalAddress(forwarded);
  // An empty or unparsable forwarded value falls back to the peer.
  return address.ok() ? *address : peer;
}

}  // namespace velmora::server
