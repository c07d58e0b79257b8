/*
 * Builds and queries the command tree. A command's name is the first word of its use line.
 * AddCommand links the child to its parent and widens the parent's widest child name, which help
 * uses for padding. Paths, use lines and the root are found by walking parent pointers up the
 * tree, and streams and the context are created on first request, with the streams always kept on
 * the root.
 */
#include "cli/command.h"

#include <algorithm>
#include <utility>

#include "base/console.h"

namespace velmora::cli {
namespace {

constexpr std::size_t kMinNamePadding = 11;

}  // namespace

Streams Streams::Console() {
  return Streams{[](std::string_view text) { base::Print(text); },
                 [](std::string_view text) { base::PrintErr(text); }};
}

// name_ reads use_, which is declared before it and so already holds the moved string. Without a
// space, find gives npos and the whole use line becomes the name.
Command::Command(std::string use, std::string short_text, std::string long_text, Handler handler)
    : use_(std::move(use)),
      name_(use_.substr(0, use_.find(' '))),
      short_(std::move(short_text)),
      long_(std::move(long_text)),
      handler_(std::move(handler)) {}

Command& Command::AddCommand(std::unique_ptr<Command> child) {
  child->parent_ = this;
  // The width only grows, so a shorter child attached later never narrows the padding.
  commands_max_name_len_ = std::max(commands_max_name_len_, child->name_.size());
  commands_.push_back(std::move(child));
  return *commands_.back();
}

std::string Command::CommandPath() const {
  return parent_ != nullptr ? parent_->CommandPath() + " " + name_ : name_;
}

std::string Command::UseLine() const {
  // The command's own use_ is appended rather than its name, so placeholders such as
  // "[command-line]" show. " [flags]" is added only when flags exist and the line does not already
  // contain it.
  std::string line = parent_ != nullptr ? parent_->CommandPath() + " " + use_ : use_;
  if (!flags_.empty() && line.find("[flags]") == std::string::npos) line += " [flags]";
  return line;
}

Command& Command::Root() { return parent_ != nullptr ? parent_->Root() : *this; }

std::vector<const Command*> Command::SortedCommands() const {
  std::vector<const Command*> sorted;
  for (const auto& child : commands_) sorted.push_back(child.get());
  // stable_sort keeps attach order among children with equal names.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const Command* a, const Command* b) { return a->name_ < b->name_; });
  return sorted;
}

Command* Command::FindChild(std::string_view name) const {
  for (const auto& child : commands_) {
    if (child->name_ == name) return child.get();
  }
  return nullptr;
}

bool Command::IsAvailableCommand() const {
  if (hidden_) return false;
  // A command without a handler counts only if some descendant does; this is found by recursion.
  return Runnable() || HasAvailableSubCommands();
}

bool Command::HasAvailableSubCommands() const {
  return std::any_of(commands_.begin(), commands_.end(),
                     [](const auto& child) { return child->IsAvailableCommand(); });
}

std::size_t Command::NamePadding() const {
  if (parent_ == nullptr) return kMinNamePadding;
  // Siblings share their parent's widest name, raised to at least 11; the root has no siblings.
  return std::max(kMinNamePadding, parent_->commands_max_name_len_);
}

void Command::InitDefaultHelpFlag() {
  if (flags_.Lookup("help") != nullptr) return;
  // -h is given only while no other flag holds that shorthand; otherwise help is long-form only.
  flags_.AddBool("help", flags_.ShorthandLookup('h') == nullptr ? 'h' : '\0', "help for " + name_);
}

void Command::InitDefaultVersionFlag() {
  if (version_.empty() || flags_.Lookup("version") != nullptr) return;
  flags_.AddBool("version", flags_.ShorthandLookup('v') == nullptr ? 'v' : '\0',
                 "version for " + name_);
}

const Streams& Command::GetStreams() {
  Command& root = Root();
  // Streams live on the root, so SetStreams on any other command has no effect here. An unset out
  // means the console is filled in.
  if (!root.streams_.out) root.streams_ = Streams::Console();
  return root.streams_;
}

std::shared_ptr<sync::Context> Command::context_ptr() {
  // The context is created once and kept, so every later call returns the same shared context.
  if (!context_) context_ = sync::Context::Background();
  return context_;
}

}  // namespace velmora::cli
