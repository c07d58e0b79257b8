// The hidden shell-completion request. It is attached to the root only when
// the command line starts with "__complete" or "__completeNoDesc":
//
//   velmora __complete [word ...] <partial>
//
// The words are the command line typed so far, without the program name,
// and <partial> is the word being completed ("" for a new word; no words at
// all means a new first word). The words are walked as a command line is.
// The output stream gets one candidate per line, followed by a tab and the
// candidate's one-line text for "__complete" (the bare candidate for
// "__completeNoDesc"), then a last line ":<directive>": ":0" when the shell
// may also offer file names (the walk reached a command without
// sub-commands, such as "pin"), ":4" when it should not.
//
// Candidates: when <partial> begins with "-", the flags of the command
// reached, as "--name" and "-x", that begin with <partial>; otherwise, while
// no argument word follows the command path, the sub-commands of the command
// reached that begin with <partial>, in name order ("help" included, hidden
// ones left out). Flags are never parsed and nothing is an error. Like every
// command with a handler, it runs after the tree's initializer.
#ifndef VELMORA_CLI_COMPLETE_COMMAND_H_
#define VELMORA_CLI_COMPLETE_COMMAND_H_

#include <memory>
#include <string_view>

#include "cli/command.h"

namespace velmora::cli {

// Whether `word` is the first word of a completion request.
bool IsCompleteRequest(std::string_view word);

// The completion request command named `name` ("__complete" or
// "__completeNoDesc"), hidden, taking its words as typed.
std::unique_ptr<Command> NewCompleteCommand(std::string_view name);

}  // namespace velmora::cli

#endif  // VELMORA_CLI_COMPLETE_COMMAND_H_
