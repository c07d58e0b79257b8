// The commands of velmora-service. Each prints its result on standard
// output; a failure takes the error exit ("Error: <text>", status 1).
#ifndef VELMORA_SERVICE_COMMANDS_H_
#define VELMORA_SERVICE_COMMANDS_H_

#include <string>
#include <vector>

#include "service/command_line.h"
#include "store/sqlite.h"

namespace velmora::service {

// Runs velmora-service with `args` (the words after the program's name);
// returns the exit status.
int Main(const std::vector<std::string>& args);

// serve: answers the API and the gateway on the address and with the
// limits of serve's flags in `line`, until SIGINT or SIGTERM.
int Serve(store::Database& db, const CommandLine& line);

}  // namespace velmora::service

#endif  // VELMORA_SERVICE_COMMANDS_H_
