#include "cmd/handlers.h"

namespace velmora::cmd {

void pinFn(cli::Command& /*cmd*/, const Args& /*args*/) {}

}  // namespace velmora::cmd
