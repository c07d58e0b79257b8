// Running a command tree on the words of a command line.
#ifndef VELMORA_CLI_EXECUTE_H_
#define VELMORA_CLI_EXECUTE_H_

#include <string>
#include <vector>

#include "base/error.h"
#include "cli/command.h"

namespace velmora::cli {

// Runs `root` on `words` (the command line without the program name):
//  1. attaches the help command to a root with sub-commands, after the
//     others, and the hidden completion request when the first word is
//     "__complete" or "__completeNoDesc";
//  2. finds the command (find.h); an unrecognised command prints
//     "Error: <message>\n" and "Run '<root> --help' for usage.\n" to the
//     error stream and is returned;
//  3. declares the command's help flag (and the version flag where a version
//     is set) and parses its flags; a failure prints "Error: <message>\n",
//     the command's usage block and a line break to the error stream and is
//     returned;
//  4. with --help prints the command's help, with --version the version
//     line, and for a command without a handler its help, all to the output
//     stream;
//  5. otherwise runs the root's initializer and then the handler.
// Returns the error the caller must end the process with, or success.
base::Status Execute(Command& root, const std::vector<std::string>& words);

}  // namespace velmora::cli

#endif  // VELMORA_CLI_EXECUTE_H_
