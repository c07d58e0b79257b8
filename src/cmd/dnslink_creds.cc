#include "cmd/dnslink_creds.h"

#include "base/text.h"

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
  if (domain.starts_with("_dnslink.")) domain.erase(0, std::string_view("_dnslink.").size());
  if (domain.ends_with('.')) domain.pop_back();
  return domain;
}

}  // namespace velmora::cmd
