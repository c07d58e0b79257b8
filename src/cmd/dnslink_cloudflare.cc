#include "cmd/handlers.h"

namespace velmora::cmd {

void dnslinkCloudflareFn(cli::Command& /*cmd*/, const Args& /*args*/) {}

}  // namespace velmora::cmd
