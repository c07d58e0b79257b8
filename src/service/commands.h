// The commands of velmora-service. Each prints its result on standard
// output; a failure takes the error exit ("Error: <text>", status 1).
#ifndef VELMORA_SERVICE_COMMANDS_H_
#define VELMORA_SERVICE_COMMANDS_H_

#include <filesystem>
#include <string>
#include <vector>

#include "service/database.h"
#include "service/serve_settings.h"

namespace velmora::service {

// Runs velmora-service with `args` (the words after the program's name);
// returns the exit status.
int Main(const std::vector<std::string>& args);

// serve: holds the database (a data directory's lock, then its store; or a
// PostgreSQL database, beside any other process serving it) and answers the
// API and the gateway (sites as SITE.`site_domain`) on `listen` with the
// settings' limits, /healthz and /metrics on `admin_listen`, and collects on
// schedule, until SIGINT or SIGTERM.
int Serve(const Database& database, const ServeSettings& settings);

}  // namespace velmora::service

#endif  // VELMORA_SERVICE_COMMANDS_H_
