#include "cli/help_command.h"

#include "cli/find.h"
#include "cli/go_quote.h"
#include "cli/help.h"

namespace velmora::cli {
namespace {

void RunHelp(Command& self, const std::vector<std::string>& args) {
  Command& root = self.Root();
  const Streams& io = self.GetStreams();
  Found found = Find(root, args);
  if (found.error) {
    io.err("Unknown help topic " + BackquoteList(args) + "\n");
    io.err(UsageString(root));
    return;
  }
  // The help flag shows in the help even when the command has not run.
  found.command->InitDefaultHelpFlag();
  io.out(HelpString(*found.command));
}

}  // namespace

std::unique_ptr<Command> NewHelpCommand(const Command& root) {
  return std::make_unique<Command>(
      kHelpCommandName, "Help about any command",
      "Help provides help for any command in the application.\nSimply type " + root.Name() +
          " help [path to command] for full details.",
      RunHelp);
}

}  // namespace velmora::cli
