#include "cmd/handlers.h"

namespace velmora::cmd {

void initFn(cli::Command& /*cmd*/, const Args& /*args*/) {}

}  // namespace velmora::cmd
