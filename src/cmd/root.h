// The command tree and start-up.
#ifndef VELMORA_CMD_ROOT_H_
#define VELMORA_CMD_ROOT_H_

#include <memory>

#include "cli/command.h"

namespace velmora::cmd {

// The root's version, shown by --version.
inline constexpr const char* kVersion = "beta-0.2.0";

// Builds the command tree: deploy, dnslink (with cloudflare), init, login,
// logout and pin attached to the root in this order, then initConfig
// registered as the initializer and the root's --toggle flag declared, then
// whoami. The help command is attached when the tree runs.
std::unique_ptr<cli::Command> NewRootCmd();

// Loads the optional user configuration file: the first of
// <home>/.velmora-cli.<ext> (ext = json toml yaml yml properties props prop
// hcl tfvars dotenv env ini) and <home>/.velmora-cli that exists and is not a
// directory is read and parsed as JSON; when that succeeds, "Using config
// file: <path>" goes to standard error. Nothing else reads the file. No
// home directory takes the error exit.
void initConfig();

// Runs the command tree on the process's arguments (all but the program
// name). An error the tree reports takes the error exit. Returns the exit
// status: 1 when the command printed a failure line, else 0.
int Execute(int argc, char** argv);

}  // namespace velmora::cmd

#endif  // VELMORA_CMD_ROOT_H_
