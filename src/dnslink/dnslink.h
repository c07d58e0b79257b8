// The DNSLink library's providers. `deploy` matches the provider name stored
// in a site's DNSLink file and calls through the provider's value.
#ifndef VELMORA_DNSLINK_DNSLINK_H_
#define VELMORA_DNSLINK_DNSLINK_H_

#include <functional>
#include <string>

#include "base/error.h"
#include "dnslink/providers/cloudflare/set_record.h"
#include "ipfs/cid.h"

namespace velmora::dnslink {

// Points the DNSLink record of `domain` to `cid`. With an `email`, `key` is
// the account's API key; without, `key` is an API token. Each request to
// the provider that fails for good is told to `trouble` (what was asked and
// what came back), for the user.
using Provider = base::Status (*)(const std::string& key, const std::string& email, const std::string& domain,
                                  const ipfs::Cid& cid, const std::function<void(const std::string&)>& trouble);

// The Cloudflare provider; holds SetRecord from start-up on, never reassigned.
inline constexpr Provider Cloudflare = &cloudflare::SetRecord;

}  // namespace velmora::dnslink

#endif  // VELMORA_DNSLINK_DNSLINK_H_
