// Writes velmora(1): the page template with its COMMANDS section made from
// the command tree itself (use lines, texts and flags), so the page says what
// the built program does.
//
//   velmora_man TEMPLATE OUTPUT
#include <algorithm>
#include <iostream>
#include <string>
#include <vector>

#include "cli/command.h"
#include "cli/help_command.h"
#include "cmd/root.h"
#include "man/roff.h"

namespace velmora::man {
namespace {

std::string FlagLines(cli::Command& command) {
  command.InitDefaultHelpFlag();
  std::string out;
  for (const cli::Flag* flag : command.Flags().Sorted()) {
    out += ".TP\n.B ";
    if (flag->shorthand != '\0') out += Escape(std::string("-") + flag->shorthand) + ", ";
    out += Escape("--" + flag->name) + "\n" + Escape(flag->usage) + "\n";
  }
  return out;
}

// Every available command below `command`, depth first in name order.
void AppendCommands(const cli::Command& command, std::string& out) {
  std::vector<cli::Command*> children;
  for (const auto& child : command.Commands()) {
    if (child->IsAvailableCommand()) children.push_back(child.get());
  }
  std::sort(children.begin(), children.end(),
            [](const cli::Command* a, const cli::Command* b) { return a->Name() < b->Name(); });
  for (cli::Command* child : children) {
    const std::string& text = child->Long().empty() ? child->Short() : child->Long();
    out += ".SS " + Escape(child->UseLine()) + "\n" + Escape(text) + "\n";
    if (child->Runnable()) out += ".RS\n" + FlagLines(*child) + ".RE\n";
    AppendCommands(*child, out);
  }
}

int Main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: velmora_man TEMPLATE OUTPUT\n";
    return 2;
  }
  std::unique_ptr<cli::Command> root = cmd::NewRootCmd();
  root->AddCommand(cli::NewHelpCommand(*root));
  root->InitDefaultVersionFlag();
  std::string commands;
  AppendCommands(*root, commands);
  base::Status written = FillFile(argv[1], argv[2],
                                  {{"VERSION", cmd::kVersion}, {"ROOT_FLAGS", FlagLines(*root)}, {"COMMANDS", commands}});
  if (!written) {
    std::cerr << "velmora_man: " << written.error().message() << "\n";
    return 1;
  }
  return 0;
}

}  // namespace
}  // namespace velmora::man

int main(int argc, char** argv) { return velmora::man::Main(argc, argv); }
