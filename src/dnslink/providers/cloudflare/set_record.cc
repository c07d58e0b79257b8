/*
 * Sets a domain's DNSLink TXT record through the Cloudflare API client. It picks token or
 * key-and-email authentication, then walks the domain's suffixes until a zone lookup yields
 * exactly one matching zone. It then lists the TXT records named "_dnslink.<domain>" in ASCII form
 * and creates, patches or refuses depending on how many there are. Zone lookups send the Unicode
 * name but compare the answers in ASCII lower case. SetRecord only assembles a real Connection and
 * hands off to SetRecordOver, which the tests drive directly against a fake server and a fake
 * clock.
 */
#include "dnslink/providers/cloudflare/set_record.h"

#include <cstdlib>
#include <optional>
#include <string_view>
#include <vector>

#include "base/text.h"
#include "codec/json_record.h"
#include "dnslink/providers/cloudflare/idna.h"

namespace velmora::dnslink::cloudflare {
namespace {

constexpr const char* kDefaultApiUrl = "https://api.cloudflare.com/client/v4";
constexpr const char* kZeroTime = "0001-01-01T00:00:00Z";
constexpr const char* kRecordType = "TXT";

std::vector<std::string_view> SplitLabels(std::string_view name) {
  std::vector<std::string_view> labels;
  std::size_t start = 0;
  while (true) {
    std::size_t dot = name.find('.', start);
    if (dot == std::string_view::npos) {
      labels.push_back(name.substr(start));
      return labels;
    }
    labels.push_back(name.substr(start, dot - start));
    start = dot + 1;
  }
}

// The one zone of the answer whose name is `candidate` (compared in ASCII
// form, letter case ignored); nullopt when none or several are.
std::optional<std::string> OneZoneNamed(const std::vector<Zone>& zones, const std::string& candidate) {
  // Both sides go through DomainToAscii and then LowerAscii, so a zone answered in Unicode or in
  // another letter case still matches the candidate.
  const std::string wanted = base::LowerAscii(DomainToAscii(candidate));
  std::optional<std::string> found;
  for (const Zone& zone : zones) {
    if (base::LowerAscii(DomainToAscii(zone.name)) != wanted) continue;
    // A second match makes the name ambiguous; it is treated like no match, and FindZone moves on
    // to the shorter candidate.
    if (found) return std::nullopt;
    found = zone.id;
  }
  return found;
}

// Asks for `domain`, then for it without its first label, and so on down to
// two labels. Any failed lookup moves on to the next candidate; a name of
// fewer than three labels has no next one.
base::Result<std::string> FindZone(ApiClient& client, const std::string& domain) {
  std::string candidate = domain;
  while (true) {
    // The lookup's own error (rejected credentials, transport failure) is dropped here. Only the
    // final "cannot find zone" message reaches the caller, which is why that message asks about
    // credentials.
    base::Result<std::vector<Zone>> zones = client.ListZones(DomainToUnicode(candidate));
    if (zones.ok()) {
      if (std::optional<std::string> id = OneZoneNamed(*zones, candidate)) return *id;
    }
    std::vector<std::string_view> labels = SplitLabels(candidate);
    // Trace for "a.b.c.example.com": it asks with 5, 4, 3 and then 2 labels, which makes 4 lookups
    // before failing; "example.com", "localhost" and "" each get exactly one.
    if (labels.size() <= 2) return base::Error("cannot find zone, are your credentials correct?");
    // Drops the first label and its dot. labels[0] views the old candidate, so its size is read
    // before the candidate is reassigned.
    candidate = std::string(candidate.substr(labels[0].size() + 1));
  }
}

}  // namespace

std::string ApiBaseUrl() {
  const char* env = std::getenv("VELMORA_CLOUDFLARE_API_URL");
  return std::string(base::WithoutTrailingSlashes(env != nullptr && *env != '\0' ? env : kDefaultApiUrl));
}

std::string RecordBody(const std::string& record_name, const std::string& cid_text) {
  std::string created_on = kZeroTime;
  std::string modified_on = kZeroTime;
  std::string type = kRecordType;
  std::string name = record_name;
  std::string content = "dnslink=/ipfs/" + cid_text;
  // The fields are passed as pointers to the locals above, which stay alive until the call
  // returns; the tests compare the output byte for byte, so both the order and the compact form
  // matter.
  return codec::WriteJsonCompact({{"created_on", &created_on},
                                  {"modified_on", &modified_on},
                                  {"type", &type},
                                  {"name", &name},
                                  {"content", &content}});
}

base::Status SetRecordOver(const Connection& connection, const std::string& key, const std::string& email,
                           const std::string& domain, const std::string& cid_text) {
  // An empty email selects token mode. Either factory refuses an empty key (or an empty key or
  // email) before any request is sent.
  base::Result<ApiClient> client =
      email.empty() ? ApiClient::WithToken(connection, key) : ApiClient::WithKey(connection, key, email);
  if (!client.ok()) return client.error();

  base::Result<std::string> zone_id = FindZone(*client, domain);
  if (!zone_id.ok()) return zone_id.error();

  // Built from the caller's domain and converted as a whole, so each label is encoded on its own
  // and "_dnslink" stays as it is.
  const std::string record_name = DomainToAscii("_dnslink." + domain);
  // Filtering by type means a CNAME or another type at the same name is not counted and does not
  // block the update.
  base::Result<std::vector<DnsRecord>> records = client->ListDnsRecords(*zone_id, record_name, kRecordType);
  if (!records.ok()) return records.error();

  // Creating and patching send the same body; the patch keeps the existing record's id.
  if (records->empty()) return client->CreateDnsRecord(*zone_id, RecordBody(record_name, cid_text));
  if (records->size() == 1) {
    return client->PatchDnsRecord(*zone_id, records->front().id, RecordBody(record_name, cid_text));
  }
  // More than one matching record is refused before any change is made.
  return base::Error("too many dns records");
}

base::Status SetRecord(const std::string& key, const std::string& email, const std::string& domain,
                       const ipfs::Cid& cid, const std::function<void(const std::string&)>& trouble) {
  // The trouble callback travels inside the connection, so each request that fails for good is
  // reported to the caller.
  Connection connection{
      .http = &http::DefaultHttpClient(), .base_url = ApiBaseUrl(), .timing = RealTiming(), .trouble = trouble};
  return SetRecordOver(connection, key, email, domain, cid.String());
}

}  // namespace velmora::dnslink::cloudflare
