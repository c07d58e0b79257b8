// What serve's flags set: the addresses, the site domain, the collector's
// schedule, the default quota, the access log and the HTTP server's limits
// and trusted proxies. Each numeric flag of a limit has a range; a value
// outside it, or no whole number, is refused with
// "invalid --FLAG \"VALUE\" (want a whole number from MIN to MAX)".
#ifndef VELMORA_SERVICE_SERVE_SETTINGS_H_
#define VELMORA_SERVICE_SERVE_SETTINGS_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "server/http_server.h"
#include "service/collector.h"
#include "service/command_line.h"
#include "service/listen_address.h"

namespace velmora::service {

// The domain sites are served under (SITE.<domain>) unless --site-domain
// says otherwise.
inline constexpr const char* kDefaultSiteDomain = "localhost";

struct ServeSettings {
  ListenAddress listen;
  std::optional<ListenAddress> admin_listen;  // nullopt: "off", no admin listener
  std::string site_domain;  // lower case
  CollectSettings collect;
  std::chrono::seconds gc_interval{3600};  // zero: no scheduled collection
  std::optional<std::int64_t> default_quota;
  std::string access_log;   // "": standard error
  server::Limits limits;
  std::vector<std::string> trusted_proxies;
};

// Every setting but `collect`, which the collector's flags (--keep,
// --expire-uploads) set as they do for gc.
base::Result<ServeSettings> ReadServeSettings(const CommandLine& line);

// The names of serve's flags, without dashes.
std::vector<std::string> ServeFlagNames();

// A numeric flag of serve and the limit it sets.
struct NumberFlag {
  const char* name;  // without dashes
  std::int64_t min;
  std::int64_t max;
  std::function<void(server::Limits&, std::int64_t)> set;
  std::function<std::int64_t(const server::Limits&)> get;
};
const std::vector<NumberFlag>& NumberFlags();

}  // namespace velmora::service

#endif  // VELMORA_SERVICE_SERVE_SETTINGS_H_
