// Finding the command that the words name.
//
// The walk passes over flag words (a word of two or more characters that
// begins with "-", as the flag parser reads them); a flag never takes the
// word after it, whatever the flags of the command reached so far. "--"
// ends the walk. Any other word names a sub-command of the command reached
// (exact match) and moves down, or ends the walk: the empty word and "-"
// are words like any other, and name no command.
#ifndef VELMORA_CLI_FIND_H_
#define VELMORA_CLI_FIND_H_

#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "cli/command.h"

namespace velmora::cli {

// The words of `words` that are not flag words, up to "--".
std::vector<std::string> StripFlags(const std::vector<std::string>& words);

struct Found {
  Command* command;                  // never null: where the walk ended
  std::vector<std::string> words;    // the words less the command names walked
  std::optional<base::Error> error;  // an unrecognised command at the root
};

// Walks `words` down from `root`. The word that ends the walk at the root
// (a root with sub-commands) is the error
// unknown command "<word>" for "<root>"<suggestions>.
Found Find(Command& root, const std::vector<std::string>& words);

}  // namespace velmora::cli

#endif  // VELMORA_CLI_FIND_H_
