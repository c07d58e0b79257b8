/*
 * Builds the help texts of a command from its Command accessors. UsageString lists the use line,
 * the available sub-commands, the flag help and a closing hint. HelpString puts the long or short
 * description before that usage, and VersionString gives the name and version line.
 */
#include "cli/help.h"

#include <string_view>

namespace velmora::cli {
namespace {

std::string_view TrimTrailingSpace(std::string_view text) {
  // Trims spaces and the controls from tab to carriage return, so the final newline of Usages is
  // dropped and the caller adds its own.
  while (!text.empty() && (text.back() == ' ' || (text.back() >= '\t' && text.back() <= '\r'))) {
    text.remove_suffix(1);
  }
  return text;
}

std::string PadRight(const std::string& text, std::size_t width) {
  return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

}  // namespace

std::string UsageString(const Command& command) {
  std::string out = "Usage:";
  if (command.Runnable()) out += "\n  " + command.UseLine();
  bool listed = command.HasAvailableSubCommands();
  if (listed) {
    out += "\n  " + command.CommandPath() + " [command]";
    out += "\n\nAvailable Commands:";
    for (const Command* child : command.SortedCommands()) {
      if (!child->IsAvailableCommand()) continue;
      // Names are padded to NamePadding with one more space before the short text; a name already
      // that long is not cut.
      out += "\n  " + PadRight(child->Name(), child->NamePadding()) + " " + child->Short();
    }
  }
  if (!command.Flags().empty()) {
    out += "\n\nFlags:\n";
    out += TrimTrailingSpace(command.Flags().Usages());
  }
  if (listed) {
    out += "\n\nUse \"" + command.CommandPath() + " [command] --help\" for more information about a command.";
  }
  out += "\n";
  return out;
}

std::string HelpString(const Command& command) {
  std::string out;
  // A non-empty Long wins over Short.
  std::string_view text = command.Long().empty() ? command.Short() : command.Long();
  if (!text.empty()) {
    out += TrimTrailingSpace(text);
    out += "\n\n";
  }
  // A command that neither runs nor has sub-commands gets only its description.
  if (command.Runnable() || command.HasSubCommands()) out += UsageString(command);
  return out;
}

std::string VersionString(const Command& command) {
  return command.Name() + " version " + command.Version() + "\n";
}

}  // namespace velmora::cli
