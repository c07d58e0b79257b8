// The command tree and start-up.
#ifndef VELMORA_CMD_ROOT_H_
#define VELMORA_CMD_ROOT_H_

namespace velmora::cmd {

// Runs the command tree on the process's arguments (all but the program
// name). An error the tree reports takes the error exit.
void Execute(int argc, char** argv);

}  // namespace velmora::cmd

#endif  // VELMORA_CMD_ROOT_H_
