#include "cmd/root.h"

namespace velmora::cmd {

void Execute(int /*argc*/, char** /*argv*/) {}

}  // namespace velmora::cmd
