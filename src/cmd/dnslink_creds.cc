/*
 * Binds the DNSLink settings to JSON members and turns a typed domain answer into the name that is
 * kept and checked: DNSLinkDomain normalizes it, and CheckDNSLinkDomain rejects a scheme, converts
 * the name to ASCII and tests it with IsHostName.
 */
#include "cmd/dnslink_creds.h"

#include "base/text.h"
#include "dnslink/providers/cloudflare/idna.h"

namespace velmora::cmd {

codec::JsonFields CloudflareCredsFields(CloudflareCreds& creds) {
  return {{"token", &creds.Token}, {"email", &creds.Email}, {"key", &creds.Key}};
}

codec::JsonFields DNSLinkCredsFields(DNSLinkCreds& creds) {
  return {{"Domain", &creds.Domain},
          {"Provider", &creds.Provider},
          {"cloudflare", CloudflareCredsFields(creds.Cloudflare)}};
}

std::string DNSLinkDomain(std::string_view answer) {
  std::string domain = base::LowerAscii(base::TrimSpace(answer));
  // Only one prefix goes, so "_dnslink._dnslink.example.com" keeps the second.
  if (domain.starts_with("_dnslink.")) domain.erase(0, std::string_view("_dnslink.").size());
  // IsHostName rejects a final dot as an empty label, so one is dropped here.
  if (domain.ends_with('.')) domain.pop_back();
  return domain;
}

DomainVerdict CheckDNSLinkDomain(std::string_view domain) {
  const std::string lower = base::LowerAscii(domain);
  if (lower.starts_with("http:") || lower.starts_with("https:")) return DomainVerdict::kScheme;
  // An internationalised name is checked in the ASCII form DNS carries.
  return IsHostName(dnslink::cloudflare::DomainToAscii(domain)) ? DomainVerdict::kOk : DomainVerdict::kInvalid;
}

bool IsHostName(std::string_view name) {
  if (name.empty() || name.size() > 253) return false;
  std::size_t labels = 0;
  while (true) {
    const std::size_t dot = name.find('.');
    const std::string_view label = name.substr(0, dot);
    // An empty label stands for a leading, doubled or final dot.
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
    for (const char c : label) {
      const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
      if (!ok) return false;
    }
    ++labels;
    if (dot == std::string_view::npos) break;
    name.remove_prefix(dot + 1);
  }
  // A single label such as "org" or "localhost" is refused.
  return labels >= 2;
}

}  // namespace velmora::cmd
