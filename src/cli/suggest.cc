/*
 * Suggests sub-command names for a mistyped word: each available child of a command is kept when
 * its name is within two byte edits of the word or begins with it, ASCII case ignored, and the
 * kept names, in attach order, become a tabbed "Did you mean this?" block.
 */
#include "cli/suggest.h"

#include <algorithm>

namespace velmora::cli {
namespace {

constexpr std::size_t kSuggestionsMinimumDistance = 2;

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool HasPrefixIgnoringCase(std::string_view text, std::string_view prefix) {
  if (prefix.size() > text.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (Lower(text[i]) != Lower(prefix[i])) return false;
  }
  return true;
}

}  // namespace

// Keeps a single row of the edit table, |b|+1 cells: `diagonal` carries the previous row's value
// at j-1 before that cell is overwritten, so "kitten" against "sitting" ends at 3.
std::size_t EditDistance(std::string_view a, std::string_view b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      std::size_t above = row[j];
      if (Lower(a[i - 1]) == Lower(b[j - 1])) {
        row[j] = diagonal;
      } else {
        row[j] = std::min({above, row[j - 1], diagonal}) + 1;
      }
      diagonal = above;
    }
  }
  return row[b.size()];
}

std::vector<std::string> SuggestionsFor(const Command& command, std::string_view typed) {
  std::vector<std::string> names;
  for (const auto& child : command.Commands()) {
    if (!child->IsAvailableCommand()) continue;
    if (EditDistance(typed, child->Name()) <= kSuggestionsMinimumDistance ||
        HasPrefixIgnoringCase(child->Name(), typed)) {
      names.push_back(child->Name());
    }
  }
  return names;
}

std::string SuggestionText(const Command& command, std::string_view typed) {
  std::vector<std::string> names = SuggestionsFor(command, typed);
  if (names.empty()) return "";
  std::string text = "\n\nDid you mean this?\n";
  for (const std::string& name : names) text += "\t" + name + "\n";
  return text;
}

}  // namespace velmora::cli
