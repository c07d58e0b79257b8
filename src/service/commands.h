// The commands of velmora-service. Each prints its result on standard
// output; a failure takes the error exit ("Error: <text>", status 1).
#ifndef VELMORA_SERVICE_COMMANDS_H_
#define VELMORA_SERVICE_COMMANDS_H_

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "service/collector.h"
#include "service/database.h"
#include "store/store.h"

namespace velmora::service {

// Runs velmora-service with `args` (the words after the program's name);
// returns the exit status.
int Main(const std::vector<std::string>& args);

// The domain sites are served under (SITE.<domain>) unless --site-domain
// says otherwise.
inline constexpr const char* kDefaultSiteDomain = "localhost";

struct ServeSettings {
  std::string listen = "127.0.0.1:8787";
  std::string site_domain = kDefaultSiteDomain;
  std::string admin_listen = "127.0.0.1:8788";  // "off": no admin listener
  CollectSettings collect;
  std::chrono::seconds gc_interval{3600};  // zero: no scheduled collection
  std::optional<std::int64_t> default_quota;
};

// serve: holds the database (a data directory's lock, then its store; or a
// PostgreSQL database, beside any other process serving it) and answers the
// API and the gateway (sites as SITE.`site_domain`) on `listen`
// ("ADDR:PORT"), /healthz and /metrics on `admin_listen`, and collects on
// schedule, until SIGINT or SIGTERM.
int Serve(const Database& database, const ServeSettings& settings);

}  // namespace velmora::service

#endif  // VELMORA_SERVICE_COMMANDS_H_
