// A node of the command tree: its texts, flags, handler and sub-commands.
//
// Ownership: a command owns its sub-commands; each keeps a plain pointer to
// its parent, so a tree lives as long as its root. The tree is built and run
// on one thread; handlers may hand context() on to threads of their own.
#ifndef VELMORA_CLI_COMMAND_H_
#define VELMORA_CLI_COMMAND_H_

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cli/flag_set.h"
#include "sync/context.h"

namespace velmora::cli {

class Command;

// Runs a command: the command itself and the words left after the command
// path and the flags.
using Handler = std::function<void(Command&, const std::vector<std::string>&)>;

// Where the framework writes: the help and the version line go to `out`,
// error reports and usage after an error to `err`.
struct Streams {
  std::function<void(std::string_view)> out;
  std::function<void(std::string_view)> err;

  // Standard output and standard error through base/console.h.
  static Streams Console();
};

class Command {
 public:
  // `use` is the use line; its first word is the command's name.
  Command(std::string use, std::string short_text, std::string long_text, Handler handler = {});
  Command(const Command&) = delete;
  Command& operator=(const Command&) = delete;

  // Attaches `child` as the last sub-command and returns it.
  Command& AddCommand(std::unique_ptr<Command> child);

  const std::string& Name() const { return name_; }
  const std::string& Use() const { return use_; }
  const std::string& Short() const { return short_; }
  const std::string& Long() const { return long_; }
  // The names from the root down to this command, joined by spaces.
  std::string CommandPath() const;
  // The parent's path and the use line, then " [flags]" when the command has
  // flags.
  std::string UseLine() const;

  Command* Parent() const { return parent_; }
  Command& Root();
  // Sub-commands in the order they were attached.
  const std::vector<std::unique_ptr<Command>>& Commands() const { return commands_; }
  // Sub-commands in name order.
  std::vector<const Command*> SortedCommands() const;
  // The sub-command with exactly this name (hidden ones too), or nullptr.
  Command* FindChild(std::string_view name) const;
  // Not hidden, and either runnable or with an available sub-command.
  bool IsAvailableCommand() const;
  bool HasSubCommands() const { return !commands_.empty(); }
  bool HasAvailableSubCommands() const;
  // The width the names of this command's siblings are padded to in help.
  std::size_t NamePadding() const;

  bool Runnable() const { return static_cast<bool>(handler_); }
  void Run(const std::vector<std::string>& args) { handler_(*this, args); }

  void SetHidden(bool hidden) { hidden_ = hidden; }
  bool Hidden() const { return hidden_; }
  // Words reach the handler as typed, flags included.
  void SetDisableFlagParsing(bool disable) { disable_flag_parsing_ = disable; }
  bool DisableFlagParsing() const { return disable_flag_parsing_; }

  FlagSet& Flags() { return flags_; }
  const FlagSet& Flags() const { return flags_; }
  // Declares -h/--help ("help for <name>") unless there is a help flag.
  void InitDefaultHelpFlag();
  // With a version set, declares -v/--version ("version for <name>") unless
  // there is a version flag.
  void InitDefaultVersionFlag();
  void SetVersion(std::string version) { version_ = std::move(version); }
  const std::string& Version() const { return version_; }

  // The initializer that runs before any handler of the tree (set on the root).
  void OnInitialize(std::function<void()> fn) { initializer_ = std::move(fn); }
  const std::function<void()>& Initializer() const { return initializer_; }

  // The streams of the tree (set on the root; the console by default).
  void SetStreams(Streams streams) { streams_ = std::move(streams); }
  const Streams& GetStreams();

  // The context handed to the handler: never cancelled unless whoever set it
  // cancels it. A Background context until SetContext.
  sync::Context& context() { return *context_ptr(); }
  std::shared_ptr<sync::Context> context_ptr();
  void SetContext(std::shared_ptr<sync::Context> context) { context_ = std::move(context); }

 private:
  std::string use_;
  std::string name_;
  std::string short_;
  std::string long_;
  Handler handler_;
  Command* parent_ = nullptr;
  std::vector<std::unique_ptr<Command>> commands_;
  std::size_t commands_max_name_len_ = 0;
  bool hidden_ = false;
  bool disable_flag_parsing_ = false;
  FlagSet flags_;
  std::string version_;
  std::function<void()> initializer_;
  Streams streams_;
  std::shared_ptr<sync::Context> context_;
};

}  // namespace velmora::cli

#endif  // VELMORA_CLI_COMMAND_H_
