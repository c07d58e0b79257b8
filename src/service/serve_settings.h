// What serve's flags set: the address, the site domain, the access log and
// the HTTP server's limits and trusted proxies. Each numeric flag has a
// range; a value outside it, or no whole number, is refused with
// "invalid --FLAG \"VALUE\" (want a whole number from MIN to MAX)".
#ifndef VELMORA_SERVICE_SERVE_SETTINGS_H_
#define VELMORA_SERVICE_SERVE_SETTINGS_H_

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/error.h"
#include "server/http_server.h"
#include "service/command_line.h"
#include "service/listen_address.h"

namespace velmora::service {

struct ServeSettings {
  ListenAddress listen;
  std::string site_domain;  // lower case
  std::string access_log;   // "": standard error
  server::Limits limits;
  std::vector<std::string> trusted_proxies;
};

base::Result<ServeSettings> ReadServeSettings(const CommandLine& line);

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
