// A site's DNSLink file on arbitrary text: the compact JSON of DNSLinkCreds,
// with the Cloudflare credentials as a nested record. Whatever the read
// leaves in the record must survive the compact form unchanged, and an error
// never carries the text it read (the file holds keys and tokens).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "cmd/dnslink_creds.h"
#include "codec/json_record.h"
#include "fuzz/fuzz_check.h"

using velmora::cmd::DNSLinkCreds;
using velmora::cmd::DNSLinkCredsFields;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  DNSLinkCreds creds;
  velmora::base::Status read = velmora::codec::ReadJsonRecord(text, DNSLinkCredsFields(creds));
  if (!read.ok()) {
    const std::string& message = read.error().message();
    FUZZ_CHECK(message.size() < 200);
    // Long enough not to match the error's own words by chance.
    for (const std::string* secret : {&creds.Cloudflare.Token, &creds.Cloudflare.Key}) {
      FUZZ_CHECK(secret->size() < 12 || message.find(*secret) == std::string::npos);
    }
  }
  DNSLinkCreds again;
  std::string written = velmora::codec::WriteJsonCompact(DNSLinkCredsFields(creds));
  FUZZ_CHECK(velmora::codec::ReadJsonRecord(written, DNSLinkCredsFields(again)).ok());
  FUZZ_CHECK(again == creds);
  return 0;
}
