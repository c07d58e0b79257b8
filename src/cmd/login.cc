#include "cmd/handlers.h"

namespace velmora::cmd {

void loginFn(cli::Command& /*cmd*/, const Args& /*args*/) {}

}  // namespace velmora::cmd
