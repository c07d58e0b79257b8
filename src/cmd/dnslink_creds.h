// The DNSLink settings of one site, kept in its DNSLink file
// (config::GetDNSLinkPath(site id)) as compact JSON. The file holds API
// credentials: it is written with permission bits 0600. Written by
// `dnslink cloudflare`, read by `deploy`.
#ifndef VELMORA_CMD_DNSLINK_CREDS_H_
#define VELMORA_CMD_DNSLINK_CREDS_H_

#include <string>
#include <string_view>

#include "codec/json_record.h"

namespace velmora::cmd {

inline constexpr char kCloudflareProvider[] = "cloudflare";

struct CloudflareCreds {
  std::string Token;  // "token": API token (token mode)
  std::string Email;  // "email": account e-mail (key mode)
  std::string Key;    // "key": API key (key mode)

  bool operator==(const CloudflareCreds&) const = default;
};

struct DNSLinkCreds {
  std::string Domain;          // "Domain"
  std::string Provider;        // "Provider"
  CloudflareCreds Cloudflare;  // "cloudflare"

  bool operator==(const DNSLinkCreds&) const = default;
};

// The JSON members in order: token, email, key. The fields point into
// `creds`, which must outlive them.
codec::JsonFields CloudflareCredsFields(CloudflareCreds& creds);

// The JSON members in order: Domain, Provider, cloudflare (nested). The
// fields point into `creds`, which must outlive them.
codec::JsonFields DNSLinkCredsFields(DNSLinkCreds& creds);

// The `Domain` kept for an answer to the domain question, the name as DNS
// means it: trimmed, its ASCII letters in lower case, without a leading
// "_dnslink." (the record's own name typed in place of the domain) and
// without a final "." (the name written as fully qualified).
std::string DNSLinkDomain(std::string_view answer);

// What a kept domain (DNSLinkDomain) earns: kScheme when it begins with
// "http:" or "https:" (in any letter case, as typed); kInvalid when it is no
// host name; kOk otherwise.
enum class DomainVerdict { kOk, kScheme, kInvalid };
DomainVerdict CheckDNSLinkDomain(std::string_view domain);

// Whether `name` is a host name in ASCII: at least two labels joined by
// ".", each of 1 to 63 letters, digits and hyphens, not starting or ending
// with a hyphen; 253 bytes at most.
bool IsHostName(std::string_view name);

}  // namespace velmora::cmd

#endif  // VELMORA_CMD_DNSLINK_CREDS_H_
