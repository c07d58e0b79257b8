// The command handlers. Each takes the command it runs for (its context
// comes from there) and the words left after the command path and flags.
#ifndef VELMORA_CMD_HANDLERS_H_
#define VELMORA_CMD_HANDLERS_H_

#include <string>
#include <vector>

namespace velmora::cli {
class Command;
}

namespace velmora::cmd {

using Args = std::vector<std::string>;

void deployFn(cli::Command& cmd, const Args& args);
void dnslinkCloudflareFn(cli::Command& cmd, const Args& args);
void initFn(cli::Command& cmd, const Args& args);
void loginFn(cli::Command& cmd, const Args& args);
void logoutFn(cli::Command& cmd, const Args& args);
void pinFn(cli::Command& cmd, const Args& args);
void whoamiFn(cli::Command& cmd, const Args& args);

}  // namespace velmora::cmd

#endif  // VELMORA_CMD_HANDLERS_H_
