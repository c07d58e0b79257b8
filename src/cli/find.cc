#include "cli/find.h"

#include "cli/go_quote.h"
#include "cli/suggest.h"

namespace velmora::cli {
namespace {

bool TakesValue(const Command& command, const std::string& word) {
  if (word.find('=') != std::string::npos) return false;
  if (word.size() > 2 && word[0] == '-' && word[1] == '-') {
    return command.Flags().Lookup(std::string_view(word).substr(2)) == nullptr;
  }
  if (word.size() == 2 && word[0] == '-') {
    return command.Flags().ShorthandLookup(word[1]) == nullptr;
  }
  return false;
}

// Positions in `words` of the words that are not flags.
std::vector<std::size_t> NonFlagPositions(const Command& command,
                                          const std::vector<std::string>& words) {
  std::vector<std::size_t> positions;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (word == "--") break;
    if (TakesValue(command, word)) {
      if (words.size() - i - 1 <= 1) break;
      ++i;
      continue;
    }
    if (!word.empty() && word[0] != '-') positions.push_back(i);
  }
  return positions;
}

}  // namespace

std::vector<std::string> StripFlags(const Command& command, const std::vector<std::string>& words) {
  std::vector<std::string> kept;
  for (std::size_t i : NonFlagPositions(command, words)) kept.push_back(words[i]);
  return kept;
}

Found Find(Command& root, const std::vector<std::string>& words) {
  Command* command = &root;
  std::vector<std::string> rest = words;
  for (;;) {
    std::vector<std::size_t> positions = NonFlagPositions(*command, rest);
    if (positions.empty()) break;
    Command* next = command->FindChild(rest[positions.front()]);
    if (next == nullptr) break;
    rest.erase(rest.begin() + static_cast<std::ptrdiff_t>(positions.front()));
    command = next;
  }
  Found found{command, rest, std::nullopt};
  if (command->HasSubCommands() && command->Parent() == nullptr) {
    std::vector<std::string> left = StripFlags(*command, rest);
    if (!left.empty()) {
      found.error = base::Error("unknown command " + QuoteString(left.front()) + " for " +
                                QuoteString(command->CommandPath()) +
                                SuggestionText(*command, left.front()));
    }
  }
  return found;
}

}  // namespace velmora::cli
