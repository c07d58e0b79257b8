#include "platform/startup.h"

namespace velmora::platform {

// POSIX streams are bytes already, and there is no desktop shell to detect.
void SetUpConsole() {}

void ExitIfStartedFromDesktop() {}

}  // namespace velmora::platform
