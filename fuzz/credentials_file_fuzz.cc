// The credentials file's text on arbitrary bytes: base64, then the JSON of a
// Credentials record, as the credentials are read back. Whatever the read
// leaves in the record must survive the file's own encoding unchanged.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "codec/base64.h"
#include "codec/json_record.h"
#include "fuzz/fuzz_check.h"
#include "internal/auth/credentials.h"

using velmora::auth::Credentials;
using velmora::auth::CredentialsFields;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  velmora::base::Result<std::string> json = velmora::codec::Base64Decode(text);
  if (!json.ok()) return 0;
  Credentials creds;
  velmora::base::Status read = velmora::codec::ReadJsonRecord(*json, CredentialsFields(creds));
  if (!read.ok()) FUZZ_CHECK(read.error().message().size() < 200);

  std::string file = velmora::codec::Base64Encode(velmora::codec::WriteJsonCompact(CredentialsFields(creds)));
  velmora::base::Result<std::string> decoded = velmora::codec::Base64Decode(file);
  FUZZ_CHECK(decoded.ok());
  Credentials again;
  FUZZ_CHECK(velmora::codec::ReadJsonRecord(*decoded, CredentialsFields(again)).ok());
  FUZZ_CHECK(again == creds);
  return 0;
}
