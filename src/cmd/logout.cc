#include "cmd/handlers.h"

namespace velmora::cmd {

void logoutFn(cli::Command& /*cmd*/, const Args& /*args*/) {}

}  // namespace velmora::cmd
