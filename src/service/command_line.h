// The command line of velmora-service: the command words, the global
// --data flag and each command's own flags (--name, --listen,
// --site-domain), as
// "--flag value" or "--flag=value", anywhere among the words.
#ifndef VELMORA_SERVICE_COMMAND_LINE_H_
#define VELMORA_SERVICE_COMMAND_LINE_H_

#include <map>
#include <string>
#include <vector>

#include "base/error.h"

namespace velmora::service {

struct CommandLine {
  std::vector<std::string> words;
  std::map<std::string, std::string> flags;  // by name without dashes

  std::string Flag(const std::string& name, const std::string& fallback = "") const;
};

// Fails with "unknown flag: --x" or "flag needs a value: --x".
base::Result<CommandLine> ParseCommandLine(const std::vector<std::string>& args);

inline constexpr const char* kUsage =
    "Usage: velmora-service [--data DIR] COMMAND\n"
    "\n"
    "Commands:\n"
    "  user add EMAIL [--name NAME]   create a user and print an access token\n"
    "  user token EMAIL               print a further access token for a user\n"
    "  user list                      list the users\n"
    "  site add EMAIL SITE            create a site owned by a user and print its id\n"
    "  site list                      list the sites, their roots and pins\n"
    "  serve [--listen ADDR:PORT]     serve the API, uploads and sites (default 127.0.0.1:8787)\n"
    "  serve --site-domain DOMAIN     serve sites as SITE.DOMAIN, roots as CID.ipfs.DOMAIN (default localhost)\n"
    "\n"
    "The data directory defaults to $XDG_DATA_HOME/velmora-service, else\n"
    "~/.local/share/velmora-service.\n";

}  // namespace velmora::service

#endif  // VELMORA_SERVICE_COMMAND_LINE_H_
