// The project file reader (velmora.config.json) on arbitrary text. Whatever
// the read leaves in the record, success or not, the indented form written
// from it must read back to the same record; an error is a short text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "codec/json_record.h"
#include "fuzz/fuzz_check.h"
#include "internal/config/velmora_config.h"

using velmora::config::VelmoraConfig;
using velmora::config::VelmoraConfigFields;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  VelmoraConfig config;
  velmora::base::Status read = velmora::codec::ReadJsonRecord(text, VelmoraConfigFields(config));
  if (!read.ok()) FUZZ_CHECK(read.error().message().size() < 200);

  VelmoraConfig again;
  velmora::base::Status reread =
      velmora::codec::ReadJsonRecord(velmora::codec::WriteJsonIndented(VelmoraConfigFields(config)),
                                     VelmoraConfigFields(again));
  FUZZ_CHECK(reread.ok());
  FUZZ_CHECK(again == config);
  return 0;
}
