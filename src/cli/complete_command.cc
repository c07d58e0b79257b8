/*
 * Implements the hidden completion request. The last word is taken as the partial word, and the
 * words before it are walked with Find from the root. The command reached then supplies either
 * flag or sub-command candidates, written one per line before a final directive line.
 */
#include "cli/complete_command.h"

#include <string>
#include <vector>

#include "cli/find.h"

namespace velmora::cli {
namespace {

constexpr std::string_view kComplete = "__complete";
constexpr std::string_view kCompleteNoDesc = "__completeNoDesc";
constexpr int kDirectiveDefault = 0;
constexpr int kDirectiveNoFileComp = 4;

bool StartsWith(std::string_view text, std::string_view prefix) {
  // substr clamps, so a prefix longer than the text compares unequal, and an empty prefix matches
  // any text.
  return text.substr(0, prefix.size()) == prefix;
}

struct Candidate {
  std::string text;
  std::string description;
};

std::vector<Candidate> FlagCandidates(Command& command, std::string_view partial) {
  // Declaring help and version here, as ExecuteCommand does, lets them be offered for a command
  // that has not run.
  command.InitDefaultHelpFlag();
  command.InitDefaultVersionFlag();
  std::vector<Candidate> out;
  for (const Flag* flag : command.Flags().Sorted()) {
    // Each flag gives its long form and then its short form, in the order Sorted returns.
    std::string long_form = "--" + flag->name;
    if (StartsWith(long_form, partial)) out.push_back({long_form, flag->usage});
    if (flag->shorthand == '\0') continue;
    std::string short_form = std::string("-") + flag->shorthand;
    if (StartsWith(short_form, partial)) out.push_back({short_form, flag->usage});
  }
  return out;
}

std::vector<Candidate> CommandCandidates(const Command& command, std::string_view partial) {
  std::vector<Candidate> out;
  for (const Command* child : command.SortedCommands()) {
    if (child->IsAvailableCommand() && StartsWith(child->Name(), partial)) {
      out.push_back({child->Name(), child->Short()});
    }
  }
  return out;
}

void RunComplete(Command& self, const std::vector<std::string>& args, bool descriptions) {
  std::vector<std::string> typed = args;
  std::string partial;
  // With no words, typed stays empty and partial stays "", so Find reaches the root.
  if (!typed.empty()) {
    partial = typed.back();
    typed.pop_back();
  }
  std::vector<Candidate> candidates;
  // A failed walk keeps this directive and offers nothing.
  int directive = kDirectiveNoFileComp;
  Found found = Find(self.Root(), typed);
  if (!found.error) {
    Command& reached = *found.command;
    if (!reached.HasSubCommands()) directive = kDirectiveDefault;
    if (StartsWith(partial, "-")) {
      candidates = FlagCandidates(reached, partial);
    } else if (StripFlags(found.words).empty()) {
      // This branch is reached only when no argument word follows the command path; "group x"
      // therefore gets no candidates.
      candidates = CommandCandidates(reached, partial);
    }
  }
  std::string out;
  for (const Candidate& c : candidates) {
    out += c.text;
    if (descriptions) out += "\t" + c.description;
    out += "\n";
  }
  out += ":" + std::to_string(directive) + "\n";
  self.GetStreams().out(out);
}

}  // namespace

bool IsCompleteRequest(std::string_view word) { return word == kComplete || word == kCompleteNoDesc; }

std::unique_ptr<Command> NewCompleteCommand(std::string_view name) {
  // Only "__complete" prints descriptions; any other name prints bare candidates.
  bool descriptions = name == kComplete;
  auto command = std::make_unique<Command>(
      std::string(name) + " [command-line]",
      "Request shell completion choices for the specified command-line", "",
      [descriptions](Command& self, const std::vector<std::string>& args) {
        RunComplete(self, args, descriptions);
      });
  command->SetHidden(true);
  // Flag parsing is off so that words such as "-t" reach RunComplete as typed.
  command->SetDisableFlagParsing(true);
  return command;
}

}  // namespace velmora::cli
