#include "cmd/handlers.h"

namespace velmora::cmd {

void whoamiFn(cli::Command& /*cmd*/, const Args& /*args*/) {}

}  // namespace velmora::cmd
