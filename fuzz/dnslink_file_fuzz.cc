// A site's DNSLink file on arbitrary text: the compact JSON of the DNSLink
// settings, with the Cloudflare credentials as a nested record. Whatever the
// read leaves in the record must survive the compact form unchanged, and an
// error never carries the text it read (the file holds keys and tokens).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "codec/json_record.h"
#include "fuzz/fuzz_check.h"

namespace {

// The DNSLink file's record, field for field.
struct CloudflareCreds {
  std::string Token;
  std::string Email;
  std::string Key;
  bool operator==(const CloudflareCreds&) const = default;
};

struct DNSLinkCreds {
  std::string Domain;
  std::string Provider;
  CloudflareCreds Cloudflare;
  bool operator==(const DNSLinkCreds&) const = default;
};

velmora::codec::JsonFields Fields(DNSLinkCreds& creds) {
  return {{"Domain", &creds.Domain},
          {"Provider", &creds.Provider},
          {"cloudflare",
           velmora::codec::JsonFields{{"token", &creds.Cloudflare.Token},
                                      {"email", &creds.Cloudflare.Email},
                                      {"key", &creds.Cloudflare.Key}}}};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  DNSLinkCreds creds;
  velmora::base::Status read = velmora::codec::ReadJsonRecord(text, Fields(creds));
  if (!read.ok()) {
    const std::string& message = read.error().message();
    FUZZ_CHECK(message.size() < 200);
    for (const std::string* secret : {&creds.Cloudflare.Token, &creds.Cloudflare.Key}) {
      FUZZ_CHECK(secret->size() < 8 || message.find(*secret) == std::string::npos);
    }
  }
  DNSLinkCreds again;
  FUZZ_CHECK(velmora::codec::ReadJsonRecord(velmora::codec::WriteJsonCompact(Fields(creds)), Fields(again)).ok());
  FUZZ_CHECK(again == creds);
  return 0;
}
