// Suggestions for a mistyped command name.
#ifndef VELMORA_CLI_SUGGEST_H_
#define VELMORA_CLI_SUGGEST_H_

#include <string>
#include <string_view>
#include <vector>

#include "cli/command.h"

namespace velmora::cli {

// The edit distance (insertions, deletions, substitutions of bytes) between
// `a` and `b` with ASCII letter case ignored.
std::size_t EditDistance(std::string_view a, std::string_view b);

// The names of the available sub-commands of `command` within edit
// distance 2 of `typed` or beginning with it (letter case ignored), in the
// order they were attached.
std::vector<std::string> SuggestionsFor(const Command& command, std::string_view typed);

// "" when there is no suggestion, else "\n\nDid you mean this?\n" and a line
// "\t<name>\n" per suggestion.
std::string SuggestionText(const Command& command, std::string_view typed);

}  // namespace velmora::cli

#endif  // VELMORA_CLI_SUGGEST_H_
