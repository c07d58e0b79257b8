/*
 * Checks the normalization of whole answers as read, line ends and blanks included, then the
 * verdicts on answers after that normalization, so both steps are tested together, and the byte
 * limits of host names.
 */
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
  // The scheme survives normalization, only lowered, and is left for CheckDNSLinkDomain to reject;
  // bytes outside ASCII keep their case.
  for (const Case& c : cases) EXPECT_EQ(DNSLinkDomain(c.answer), c.domain) << c.answer;
}

TEST(CheckDNSLinkDomain, ASchemeInAnyCaseAndNamesThatAreNoHostNames) {
  struct Case {
    std::string answer;
    DomainVerdict verdict;
  } cases[] = {
      {"example.org", DomainVerdict::kOk},
      {"blog.example.org", DomainVerdict::kOk},
      {"Blog.Example.ORG.", DomainVerdict::kOk},
      {"_dnslink.blog.example.org", DomainVerdict::kOk},
      {"xn--bcher-kva.example", DomainVerdict::kOk},
      {"b\xc3\xbc" "cher.example", DomainVerdict::kOk},  // checked in its Punycode form
      {"a-b.c-d.example", DomainVerdict::kOk},
      {"HTTPS://example.org", DomainVerdict::kScheme},
      {"Http://example.org", DomainVerdict::kScheme},
      {" https://example.org", DomainVerdict::kScheme},
      {"ftp://example.org", DomainVerdict::kInvalid},
      {"_dnslink.", DomainVerdict::kInvalid},
      {"example.org:443", DomainVerdict::kInvalid},
      {"exa mple.org", DomainVerdict::kInvalid},
      {"*.example.org", DomainVerdict::kInvalid},
      {"example..org", DomainVerdict::kInvalid},
      {".example.org", DomainVerdict::kInvalid},
      {"-blog.example.org", DomainVerdict::kInvalid},
      {"blog-.example.org", DomainVerdict::kInvalid},
      {"under_score.example.org", DomainVerdict::kInvalid},
      {"localhost.", DomainVerdict::kInvalid},
      {"example.org/path", DomainVerdict::kInvalid},
      {std::string(63, 'a') + ".org", DomainVerdict::kOk},
      {std::string(64, 'a') + ".org", DomainVerdict::kInvalid},
      {"b\xff.example", DomainVerdict::kInvalid},  // not UTF-8
  };
  for (const Case& c : cases) EXPECT_EQ(CheckDNSLinkDomain(DNSLinkDomain(c.answer)), c.verdict) << c.answer;
}

TEST(IsHostName, LengthsAtTheirLimits) {
  std::string name;
  // Each of the four labels is 61 letters plus a dot.
  for (int i = 0; i < 4; ++i) name += std::string(61, 'a') + ".";
  name += "org";  // 4 * 62 + 3 = 251 bytes
  EXPECT_TRUE(IsHostName(name));
  // The two letters lengthen the last label only, so it is the total that reaches the 253-byte
  // limit.
  EXPECT_TRUE(IsHostName(name + "ab"));    // 253
  EXPECT_FALSE(IsHostName(name + "abc"));  // 254
  // Both fail before any length matters: one label, or nothing.
  EXPECT_FALSE(IsHostName("org"));
  EXPECT_FALSE(IsHostName(""));
}

}  // namespace
}  // namespace velmora::cmd
