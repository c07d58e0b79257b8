/*
 * Walks a list of command-line words down a command tree, and strips flag words from a list. Both
 * functions use IsFlagWord and stop at "--". Find gathers the flag words it passes and every word
 * from where it stopped into Found. It reports an error only when a word stops the walk while it
 * is still at a root that has sub-commands.
 */
#include "cli/find.h"

#include "cli/go_quote.h"
#include "cli/suggest.h"

namespace velmora::cli {
namespace {

constexpr std::string_view kEndOfFlags = "--";

// A lone "-" and the empty word are too short to be flag words, so the walk treats them as names
// and stops on them.
bool IsFlagWord(const std::string& word) { return word.size() >= 2 && word[0] == '-' && word != kEndOfFlags; }

}  // namespace

std::vector<std::string> StripFlags(const std::vector<std::string>& words) {
  std::vector<std::string> kept;
  for (const std::string& word : words) {
    if (word == kEndOfFlags) break;
    if (!IsFlagWord(word)) kept.push_back(word);
  }
  return kept;
}

Found Find(Command& root, const std::vector<std::string>& words) {
  Found found{&root, {}, std::nullopt};
  std::size_t i = 0;
  for (; i < words.size() && words[i] != kEndOfFlags; ++i) {
    if (IsFlagWord(words[i])) {
      found.words.push_back(words[i]);
      continue;
    }
    Command* next = found.command->FindChild(words[i]);
    if (next == nullptr) break;
    found.command = next;
  }
  // Everything from the stopping word on is kept as it is, "--" included, so {"--", "run"} leaves
  // {"--", "run"}.
  found.words.insert(found.words.end(), words.begin() + static_cast<std::ptrdiff_t>(i), words.end());
  // False when the words ran out or "--" stopped the walk; neither case is an unknown command.
  const bool ended_by_a_word = i < words.size() && words[i] != kEndOfFlags;
  if (ended_by_a_word && found.command->HasSubCommands() && found.command->Parent() == nullptr) {
    found.error = base::Error("unknown command " + QuoteString(words[i]) + " for " +
                              QuoteString(found.command->CommandPath()) +
                              SuggestionText(*found.command, words[i]));
  }
  return found;
}

}  // namespace velmora::cli
