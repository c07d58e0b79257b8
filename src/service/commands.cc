/*
 * Turns the program's argument words into one admin or serve command and runs it. A fixed table
 * lists each command's words, operand names, extra flags and handler. Main parses the line, takes
 * the first table entry whose words begin it, checks operand count and flags, resolves the
 * database, then dispatches in one of three ways: the database alone for migrate and copy, serve,
 * or an opened store for the rest. Each failure ends the process through Exit.
 */
#include "service/commands.h"

#include <algorithm>
#include <functional>
#include <iostream>

#include "base/error_exit.h"
#include "service/admin_commands.h"
#include "service/admin_text.h"
#include "service/command_line.h"
#include "service/database.h"

namespace velmora::service {
namespace {

struct Command {
  std::vector<std::string> words;  // the command's own words
  std::vector<std::string> operands;  // their names; a name in brackets may be left out
  std::vector<std::string> flags;     // the flags it takes besides --data and --database
  // Dispatch in Main reads these two pointers together: on_database set is one way, both null is
  // serve, and run set opens a store first.
  void (*run)(const Invocation&);     // on the store; null for the two below and serve
  void (*on_database)(const Database&, const CommandLine&) = nullptr;
};

// Order matters: Find takes the first entry whose words prefix the line, so a longer command must
// sit above any shorter one it extends.
const std::vector<Command>& Commands() {
  static const std::vector<Command> kCommands = {
      {{"user", "add"}, {"EMAIL"}, {"name"}, UserAdd},
      {{"user", "token", "revoke"}, {"EMAIL", "LABEL"}, {}, UserTokenRevoke},
      {{"user", "token"}, {"EMAIL"}, {"label"}, UserToken},
      {{"user", "tokens"}, {"EMAIL"}, {}, UserTokens},
      {{"user", "quota"}, {"EMAIL", "BYTES|none"}, {}, UserQuota},
      {{"user", "pins"}, {"EMAIL"}, {}, UserPins},
      {{"user", "remove"}, {"EMAIL"}, {}, UserRemove},
      {{"user", "list"}, {}, {}, UserList},
      {{"site", "add"}, {"EMAIL", "SITE"}, {}, SiteAdd},
      {{"site", "list"}, {}, {}, SiteList},
      {{"site", "history"}, {"SITE"}, {}, SiteHistory},
      {{"site", "rollback"}, {"SITE", "[ROOT]"}, {"keep"}, SiteRollback},
      {{"site", "remove"}, {"SITE"}, {}, SiteRemove},
      {{"site", "domain", "add"}, {"SITE", "HOST"}, {"site-domain"}, SiteDomainAdd},
      {{"site", "domain", "remove"}, {"SITE", "HOST"}, {}, SiteDomainRemove},
      {{"gc"}, {}, {"keep", "expire-uploads"}, Gc},
      {{"backup"}, {"FILE"}, {}, Backup},
      {{"check"}, {}, {}, Check},
      {{"migrate"}, {}, {}, nullptr, Migrate},
      {{"copy"}, {}, {"to"}, nullptr, Copy},
      {{"serve"}, {}, ServeFlagNames(), nullptr},
  };
  return kCommands;
}

std::string Joined(const std::vector<std::string>& words) {
  std::string joined;
  // Words are joined with single spaces and no leading space, e.g. {"site","domain","add"} gives
  // "site domain add"; no words give "".
  for (const std::string& word : words) joined += (joined.empty() ? "" : " ") + word;
  return joined;
}

// The command whose words begin the line; the first in the table wins, so
// "user token revoke" comes before "user token".
const Command* Find(const std::vector<std::string>& words) {
  for (const Command& command : Commands()) {
    if (words.size() >= command.words.size() && std::equal(command.words.begin(), command.words.end(), words.begin())) {
      return &command;
    }
  }
  return nullptr;
}

// Checks the operands' count and the flags of `command` in `line`.
void CheckUse(const Command& command, const CommandLine& line, std::size_t operands) {
  const std::size_t most = command.operands.size();
  const auto optional = std::count_if(command.operands.begin(), command.operands.end(),
                                      [](const std::string& name) { return name.starts_with("["); });
  // Names starting with "[" may be left out, so for "site rollback" (SITE, [ROOT]) most is 2,
  // optional is 1, and 1 or 2 operands pass; optional never exceeds most, so the subtraction
  // cannot wrap.
  if (operands < most - static_cast<std::size_t>(optional) || operands > most) {
    Exit(base::Error("wrong operands for \"" + Joined(command.words) + "\" (want: " +
                     Joined(command.words) + (most == 0 ? "" : " " + Joined(command.operands)) + ")"));
  }
  for (const auto& [flag, value] : line.flags) {
    // --data and --database are accepted for every command because Main resolves the database for
    // all of them.
    if (flag == "data" || flag == "database" || std::find(command.flags.begin(), command.flags.end(), flag) != command.flags.end()) continue;
    Exit(base::Error("--" + flag + " is not a flag of \"" + Joined(command.words) + "\""));
  }
}

}  // namespace

// Returns normally on an ok status; a failure never comes back.
void OrExit(const base::Status& status) {
  if (!status.ok()) Exit(status.error());
}

void Exit(const base::Error& error) { base::ErrorExit(base::Error(Escaped(error.message()))); }

int Main(const std::vector<std::string>& args) {
  CommandLine line = OrExit(ParseCommandLine(args));
  // "help" is checked before Find, so it needs no table entry and skips database resolution.
  if (!line.words.empty() && line.words[0] == "help") {
    std::cout << kUsage << std::flush;
    return 0;
  }
  const Command* command = Find(line.words);
  if (command == nullptr) {
    Exit(base::Error(line.words.empty() ? "no command (see velmora-service --help)"
                                        : "unknown command or wrong operands: \"" + Joined(line.words) +
                                              "\" (see velmora-service --help)"));
  }
  // Find guarantees the line has at least the command's words, so this start never passes the end.
  const std::vector<std::string> operands(line.words.begin() + static_cast<long>(command->words.size()),
                                          line.words.end());
  CheckUse(*command, line, operands.size());
  // Resolved before dispatch for every command, so giving both --data and --database fails even
  // for serve.
  const Database database = OrExit(DatabaseOf(line));
  if (command->on_database != nullptr) {
    command->on_database(database, line);
  } else if (command->run == nullptr) {
    ServeSettings settings = OrExit(ReadServeSettings(line));
    settings.collect = CollectSettingsOf(line);
    // Serve's status is the exit status; the flush below is only for the other commands.
    return Serve(database, settings);
  } else {
    // Admin commands open the store with the default StoreUse, not serve's settings.
    std::unique_ptr<store::Store> store = OrExit(OpenStore(database, {}));
    command->run(Invocation{operands, line, *store});
  }
  std::cout << std::flush;
  return 0;
}

}  // namespace velmora::service
