#include "cmd/handlers.h"

namespace velmora::cmd {

void deployFn(cli::Command& /*cmd*/, const Args& /*args*/) {}

}  // namespace velmora::cmd
