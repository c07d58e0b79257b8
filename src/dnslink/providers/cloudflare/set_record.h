// Points a domain's DNSLink TXT record ("_dnslink.<domain>", text
// "dnslink=/ipfs/<cid>") at Cloudflare to a root CID.
#ifndef VELMORA_DNSLINK_PROVIDERS_CLOUDFLARE_SET_RECORD_H_
#define VELMORA_DNSLINK_PROVIDERS_CLOUDFLARE_SET_RECORD_H_

#include <functional>
#include <string>

#include "base/error.h"
#include "dnslink/providers/cloudflare/api_client.h"
#include "ipfs/cid.h"

namespace velmora::dnslink::cloudflare {

// The base address of Cloudflare's API: VELMORA_CLOUDFLARE_API_URL when set
// and not empty (a trailing "/" dropped), else https://api.cloudflare.com/client/v4.
std::string ApiBaseUrl();

// The record's JSON body: exactly "created_on" and "modified_on" (the zero
// time), "type" "TXT", "name" "_dnslink.<domain>", "content"
// "dnslink=/ipfs/<cid>", in this order.
std::string RecordBody(const std::string& record_name, const std::string& cid_text);

// SetRecord over `connection`, with the CID in its text form. With an
// `email`, the key and e-mail authenticate; without, `key` is an API token.
// Finds the zone by asking for `domain` and then for it without its first
// label, down to two labels; creates the record when there is none, patches
// it when there is one, and refuses with "too many dns records" when there
// are more. Makes its own client; keeps nothing between calls.
base::Status SetRecordOver(const Connection& connection, const std::string& key, const std::string& email,
                           const std::string& domain, const std::string& cid_text);

// SetRecordOver through the platform's HttpClient at ApiBaseUrl(), with the
// real clock; each request that fails for good is told to `trouble`
// (Connection::trouble).
base::Status SetRecord(const std::string& key, const std::string& email, const std::string& domain,
                       const ipfs::Cid& cid, const std::function<void(const std::string&)>& trouble);

}  // namespace velmora::dnslink::cloudflare

#endif  // VELMORA_DNSLINK_PROVIDERS_CLOUDFLARE_SET_RECORD_H_
