// The hosted service's answers on arbitrary bytes, through every reader that
// takes one: the list of sites, the upload's {"id"}, each part's {"cid"} and
// the login's Credentials. Errors are short texts that never quote the
// answer.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "codec/json_record.h"
#include "fuzz/fuzz_check.h"
#include "internal/auth/credentials.h"
#include "internal/config/velmora_sites.h"

namespace {

void CheckError(const velmora::base::Status& status) {
  if (!status.ok()) FUZZ_CHECK(status.error().message().size() < 200);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view body(reinterpret_cast<const char*>(data), size);

  velmora::base::Result<velmora::config::VelmoraSites> sites = velmora::config::ParseVelmoraSites(body);
  if (!sites.ok()) FUZZ_CHECK(sites.error().message().size() < 200);

  std::string id;
  CheckError(velmora::codec::ReadJsonRecord(body, {{"id", &id}}));
  std::string cid;
  CheckError(velmora::codec::ReadJsonRecord(body, {{"cid", &cid}}));

  velmora::auth::Credentials creds;
  CheckError(velmora::codec::ReadJsonRecord(body, velmora::auth::CredentialsFields(creds)));
  return 0;
}
