// Finding the command that the words name.
//
// The walk skips flag words as the command's declared flags make them out:
// "--" ends the walk; a bool flag ("-t", "--toggle") or any word with "="
// is skipped alone; an undeclared "--name" or "-x" is taken to carry a
// value and the word after it is skipped with it (when it is the last but
// one word, the walk ends). Words that begin with "-" and the empty word are
// never command names. The first word left names a sub-command (exact match)
// or ends the walk.
#ifndef VELMORA_CLI_FIND_H_
#define VELMORA_CLI_FIND_H_

#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "cli/command.h"

namespace velmora::cli {

// The words of `words` that the walk would take as command names or
// arguments, for `command`'s flags.
std::vector<std::string> StripFlags(const Command& command, const std::vector<std::string>& words);

struct Found {
  Command* command;                  // never null: where the walk ended
  std::vector<std::string> words;    // the words less the command names walked
  std::optional<base::Error> error;  // an unrecognised command at the root
};

// Walks `words` down from `root`. A word left over at the root (a root with
// sub-commands) is the error
// unknown command "<word>" for "<root>"<suggestions>.
Found Find(Command& root, const std::vector<std::string>& words);

}  // namespace velmora::cli

#endif  // VELMORA_CLI_FIND_H_
