#include "cmd/dnslink_creds.h"

namespace velmora::cmd {

codec::JsonFields CloudflareCredsFields(CloudflareCreds& creds) {
  return {{"token", &creds.Token}, {"email", &creds.Email}, {"key", &creds.Key}};
}

codec::JsonFields DNSLinkCredsFields(DNSLinkCreds& creds) {
  return {{"Domain", &creds.Domain},
          {"Provider", &creds.Provider},
          {"cloudflare", CloudflareCredsFields(creds.Cloudflare)}};
}

}  // namespace velmora::cmd
