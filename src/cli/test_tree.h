// A small command tree and captured streams for the framework's tests.
#ifndef VELMORA_CLI_TEST_TREE_H_
#define VELMORA_CLI_TEST_TREE_H_

#include <memory>
#include <string>
#include <vector>

#include "cli/command.h"

namespace velmora::cli::testing {

// What the tree's handlers and initializer saw.
struct Calls {
  std::vector<std::string> log;  // "init", "run a b", "leaf x", ...
  std::string out;
  std::string err;
};

// app (version 1.0, --toggle/-t), with, in attach order:
//   run   (handler)      "Runs it"
//   group (no handler)   "Groups things", with leaf (handler) "A leaf"
//   ping  (handler)      "Pings"
// The initializer and the handlers append to `calls->log`; the streams
// write to `calls->out` and `calls->err`.
inline std::unique_ptr<Command> NewTestTree(Calls* calls) {
  auto record = [calls](Command& self, const std::vector<std::string>& args) {
    std::string line = self.Name();
    for (const std::string& a : args) line += " " + a;
    calls->log.push_back(line);
  };
  auto root = std::make_unique<Command>("app", "The app", "App does things");
  root->SetVersion("1.0");
  root->SetStreams(Streams{[calls](std::string_view t) { calls->out += t; },
                           [calls](std::string_view t) { calls->err += t; }});
  root->AddCommand(std::make_unique<Command>("run", "Runs it", "Runs it, long", record));
  Command& group = root->AddCommand(std::make_unique<Command>("group", "Groups things", "Groups things, long"));
  group.AddCommand(std::make_unique<Command>("leaf", "A leaf", "A leaf, long", record));
  root->OnInitialize([calls] { calls->log.push_back("init"); });
  root->Flags().AddBool("toggle", 't', "Toggles");
  root->AddCommand(std::make_unique<Command>("ping", "Pings", "", record));
  return root;
}

}  // namespace velmora::cli::testing

#endif  // VELMORA_CLI_TEST_TREE_H_
