/*
 * Runs a command tree on a command line. Execute prepares the root and finds the command, and
 * ExecuteCommand parses its flags and then chooses between the help text, the version line and the
 * handler.
 */
#include "cli/execute.h"

#include "cli/complete_command.h"
#include "cli/find.h"
#include "cli/help.h"
#include "cli/help_command.h"

namespace velmora::cli {
namespace {

base::Status ExecuteCommand(Command& command, const std::vector<std::string>& words) {
  const Streams& io = command.GetStreams();
  command.InitDefaultHelpFlag();
  command.InitDefaultVersionFlag();
  // With flag parsing off, the handler gets the words exactly as found, flags included.
  std::vector<std::string> args = words;
  if (!command.DisableFlagParsing()) {
    base::Status parsed = command.Flags().Parse(words);
    if (!parsed.ok()) {
      io.err("Error: " + parsed.error().message() + "\n");
      io.err(UsageString(command) + "\n");
      return parsed;
    }
    args = command.Flags().Args();
    // Help is tested before version, so a line with both prints help.
    if (command.Flags().GetBool("help")) {
      io.out(HelpString(command));
      return base::OkStatus();
    }
    if (!command.Version().empty() && command.Flags().GetBool("version")) {
      io.out(VersionString(command));
      return base::OkStatus();
    }
  }
  if (!command.Runnable()) {
    io.out(HelpString(command));
    return base::OkStatus();
  }
  if (const auto& init = command.Root().Initializer()) init();
  command.Run(args);
  return base::OkStatus();
}

}  // namespace

base::Status Execute(Command& root, const std::vector<std::string>& words) {
  // The FindChild checks keep a second Execute on the same root from attaching these commands
  // again.
  if (root.HasSubCommands() && root.FindChild(kHelpCommandName) == nullptr) {
    root.AddCommand(NewHelpCommand(root));
  }
  if (!words.empty() && IsCompleteRequest(words.front()) && root.FindChild(words.front()) == nullptr) {
    root.AddCommand(NewCompleteCommand(words.front()));
  }
  Found found = Find(root, words);
  if (found.error) {
    const Streams& io = root.GetStreams();
    io.err("Error: " + found.error->message() + "\n");
    io.err("Run '" + found.command->CommandPath() + " --help' for usage.\n");
    return *found.error;
  }
  // The root's lazily created context is passed down, so every handler sees the same one.
  found.command->SetContext(root.context_ptr());
  return ExecuteCommand(*found.command, found.words);
}

}  // namespace velmora::cli
