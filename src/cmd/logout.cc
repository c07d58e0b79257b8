// `velmora logout`: forgets the login of this machine.
#include <string>

#include "base/console.h"
#include "cmd/handlers.h"
#include "internal/config/paths.h"
#include "platform/files.h"

namespace velmora::cmd {

void logoutFn(cli::Command& /*cmd*/, const Args& /*args*/) {
  const std::string path = config::GetCredsPath();
  if (platform::StatPath(path) == platform::PathState::kMissing) {
    base::PrintLine("🔒 You are already logged out.");
    return;
  }
  // Whatever is there goes, a directory with everything in it.
  base::Status removed = platform::RemoveAll(path);
  if (!removed.ok()) {
    base::PrintLine("❌ Could not log out: " + removed.error().message());
    return;
  }
  base::PrintLine("🔒 You have successfully been logged out of Velmora CLI.");
}

}  // namespace velmora::cmd
