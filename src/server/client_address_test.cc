#include "server/client_address.h"

#include <gtest/gtest.h>

namespace velmora::server {
namespace {

TEST(ClientAddressTest, CanonicalAddresses) {
  EXPECT_EQ(*CanonicalAddress("127.0.0.1"), "127.0.0.1");
  EXPECT_EQ(*CanonicalAddress("::FFFF:192.0.2.1"), "192.0.2.1");
  EXPECT_EQ(*CanonicalAddress("2001:DB8:0::1"), "2001:db8::1");
  // CanonicalAddress neither trims, strips brackets nor drops ports, and it resolves no names, so
  // every one of these must fail.
  for (const char* bad : {"", "localhost", "1.2.3", "[::1]", "192.0.2.1:80", "1.2.3.4 "}) {
    EXPECT_FALSE(CanonicalAddress(bad).ok()) << bad;
  }
}

TEST(ClientAddressTest, OnlyATrustedPeerNamesTheClient) {
  const std::vector<std::string> trusted = {"127.0.0.1", "::1"};
  struct Case {
    const char* what;
    std::string peer;
    Headers headers;
    std::string client;
  } cases[] = {
      {"no proxy", "192.0.2.9", {}, "192.0.2.9"},
      {"an untrusted peer's header is ignored", "192.0.2.9", {{"X-Forwarded-For", "203.0.113.5"}}, "192.0.2.9"},
      {"a trusted proxy's X-Forwarded-For", "127.0.0.1", {{"X-Forwarded-For", "203.0.113.5"}}, "203.0.113.5"},
      {"the entry the proxy added, not the client's own", "127.0.0.1",
       {{"X-Forwarded-For", "10.6.6.6, 203.0.113.5"}}, "203.0.113.5"},
      {"a header sent twice is one list", "::1",
       {{"x-forwarded-for", "10.6.6.6"}, {"X-Forwarded-For", "2001:db8::7"}}, "2001:db8::7"},
      {"Forwarded when there is no X-Forwarded-For", "127.0.0.1",
       {{"Forwarded", "for=10.6.6.6, for=203.0.113.5;proto=https"}}, "203.0.113.5"},
      {"Forwarded with a port and quotes", "127.0.0.1", {{"Forwarded", "by=x;For=\"[2001:db8::1]:4711\""}},
       "2001:db8::1"},
      {"Forwarded IPv4 with a port", "127.0.0.1", {{"Forwarded", "for=\"203.0.113.5:4711\""}}, "203.0.113.5"},
      {"X-Forwarded-For before Forwarded", "127.0.0.1",
       {{"Forwarded", "for=10.6.6.6"}, {"X-Forwarded-For", "203.0.113.5"}}, "203.0.113.5"},
      {"a forwarded value that is no address", "127.0.0.1", {{"X-Forwarded-For", "unknown"}}, "127.0.0.1"},
      {"an obfuscated Forwarded node", "127.0.0.1", {{"Forwarded", "for=_hidden"}}, "127.0.0.1"},
      {"a trusted proxy that forwards nothing", "127.0.0.1", {}, "127.0.0.1"},
  };
  // Among the cases, a lower-case header name still joins the list, only the Forwarded element
  // after the last comma counts, and values such as "unknown" or "_hidden" fall back to the peer.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ClientAddress(c.peer, c.headers, trusted), c.client);
  }
}

}  // namespace
}  // namespace velmora::server
