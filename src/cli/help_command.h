// The help command: "help" alone shows the root's help, "help <path>" the
// help of the command the words name. Words that name no command print
// "Unknown help topic [`word` ...]\n" and the root's usage block to the error
// stream; that is not an error. It is a command with a handler: the tree's
// initializer runs before it.
#ifndef VELMORA_CLI_HELP_COMMAND_H_
#define VELMORA_CLI_HELP_COMMAND_H_

#include <memory>

#include "cli/command.h"

namespace velmora::cli {

inline constexpr const char* kHelpCommandName = "help";

// A help command for the tree under `root`.
std::unique_ptr<Command> NewHelpCommand(const Command& root);

}  // namespace velmora::cli

#endif  // VELMORA_CLI_HELP_COMMAND_H_
