#include "cmd/dnslink_creds.h"

#include <gtest/gtest.h>

namespace velmora::cmd {
namespace {

TEST(DNSLinkDomain, TheNameAsDnsMeansIt) {
  struct Case {
    std::string answer, domain;
  } cases[] = {
      {"example.com\n", "example.com"},
      {"  blog.example.com \r\n", "blog.example.com"},
      {"example.com.\n", "example.com"},
      {"Example.COM\n", "example.com"},
      {"_dnslink.example.com\n", "example.com"},
      {"_DNSLink.Blog.Example.com.\r\n", "blog.example.com"},
      {"_dnslink._dnslink.example.com\n", "_dnslink.example.com"},  // one prefix, as typed once
      {"www._dnslink.example.com\n", "www._dnslink.example.com"},
      {"B\xc3\x9c" "CHER.example\n", "b\xc3\x9c" "cher.example"},  // letters outside ASCII as typed
      {"HTTPS://Example.com\n", "https://example.com"},
  };
  for (const Case& c : cases) EXPECT_EQ(DNSLinkDomain(c.answer), c.domain) << c.answer;
}

}  // namespace
}  // namespace velmora::cmd
