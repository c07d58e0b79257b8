// The project file "velmora.config.json" of the working directory: the
// binding of that directory to a site, written by `init` and read by
// `deploy` and `dnslink cloudflare`.
#ifndef VELMORA_INTERNAL_CONFIG_VELMORA_CONFIG_H_
#define VELMORA_INTERNAL_CONFIG_VELMORA_CONFIG_H_

#include <cstdint>
#include <string>

#include "base/error.h"
#include "codec/json_record.h"

namespace velmora::config {

inline constexpr char kProjectFileName[] = "velmora.config.json";

struct VelmoraConfig {
  std::string Id;       // the site's identifier; also names its DNSLink file
  std::string Site;     // the site's name
  std::string Public;   // the directory whose contents are published
  bool SPA = false;     // a single-page application
  std::int64_t Version = 0;

  bool operator==(const VelmoraConfig&) const = default;
};

// The record's JSON members in order: id, site, public, spa, version. The
// fields point into `config`, which must outlive them.
codec::JsonFields VelmoraConfigFields(VelmoraConfig& config);

// Reads the project file of the working directory. Prints its own line on
// standard output when it fails: "could not read config file" when the file
// cannot be read, "config file is corrupt" when it is not a VelmoraConfig.
base::Result<VelmoraConfig> ReadVelmoraConfig();

// Writes `config` to the project file of the working directory in the
// indented form, no final line break; a new file gets permission bits 0777
// (less the umask), an existing one is rewritten. Returns the write failure.
base::Status SaveVelmoraConfig(VelmoraConfig config);

}  // namespace velmora::config

#endif  // VELMORA_INTERNAL_CONFIG_VELMORA_CONFIG_H_
