/*
 * Reads and writes the working directory's project file through VelmoraConfigFields, one binding
 * shared by both directions. A failed read is reported twice: as a line for the user on standard
 * output and as a short Error for the caller.
 */
#include "internal/config/velmora_config.h"

#include <string>

#include "base/console.h"
#include "platform/files.h"

namespace velmora::config {

codec::JsonFields VelmoraConfigFields(VelmoraConfig& config) {
  return {{"id", &config.Id},
          {"site", &config.Site},
          {"public", &config.Public},
          {"spa", &config.SPA},
          {"version", &config.Version}};
}

base::Result<VelmoraConfig> ReadVelmoraConfig() {
  base::Result<std::string> text = platform::ReadFile(kProjectFileName);
  if (!text.ok()) {
    base::PrintLine("❌ Could not read \"velmora.config.json\" file");
    return base::Error("could not read config file");
  }
  VelmoraConfig config;
  // The reader's own message is dropped, so every syntax or type failure gets the same
  // corrupt-file line.
  if (!codec::ReadJsonRecord(*text, VelmoraConfigFields(config)).ok()) {
    base::PrintLine("❌ \"velmora.config.json\" file is corrupt. Please rerun \"velmora init\"");
    return base::Error("config file is corrupt");
  }
  return config;
}

base::Status SaveVelmoraConfig(VelmoraConfig config) {
  return platform::WriteFile(kProjectFileName, codec::WriteJsonIndented(VelmoraConfigFields(config)),
                             0777);
}

}  // namespace velmora::config
