// The help and usage texts of a command.
#ifndef VELMORA_CLI_HELP_H_
#define VELMORA_CLI_HELP_H_

#include <string>

#include "cli/command.h"

namespace velmora::cli {

// The usage block:
//   Usage:
//     <use line>                       (a runnable command)
//     <path> [command]                 (a command with available sub-commands)
//
//   Available Commands:
//     <name padded to 11> <short>      (one per sub-command, in name order)
//
//   Flags:
//     -h, --help   help for <name>     (the declared flags, aligned)
//
//   Use "<path> [command] --help" for more information about a command.
// ending in a line break. Sections that do not apply are left out.
std::string UsageString(const Command& command);

// The long text (the short one when there is none) with trailing white space
// removed, a blank line, then the usage block of a runnable command or one
// with sub-commands.
std::string HelpString(const Command& command);

// "<name> version <version>\n".
std::string VersionString(const Command& command);

}  // namespace velmora::cli

#endif  // VELMORA_CLI_HELP_H_
