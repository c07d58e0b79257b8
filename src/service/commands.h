// The commands of velmora-service. Each prints its result on standard
// output; a failure takes the error exit ("Error: <text>", status 1).
#ifndef VELMORA_SERVICE_COMMANDS_H_
#define VELMORA_SERVICE_COMMANDS_H_

#include <string>
#include <vector>

#include "store/store.h"

namespace velmora::service {

// Runs velmora-service with `args` (the words after the program's name);
// returns the exit status.
int Main(const std::vector<std::string>& args);

// serve: answers the API and the gateway (sites as SITE.`site_domain`) on
// `listen` ("ADDR:PORT") until SIGINT or SIGTERM.
int Serve(store::Store& store, const std::string& listen, const std::string& site_domain);

}  // namespace velmora::service

#endif  // VELMORA_SERVICE_COMMANDS_H_
