// `velmora whoami`: shows who is logged in, from the credentials file alone.
#include "base/console.h"
#include "cmd/handlers.h"
#include "internal/auth/credentials.h"

namespace velmora::cmd {

void whoamiFn(cli::Command& /*cmd*/, const Args& /*args*/) {
  base::Result<auth::Credentials> creds = auth::GetCredentials();
  if (!creds.ok()) {
    base::PrintLine("🙈 No one is currently logged in");
    return;
  }
  base::PrintLine("🐵 " + creds->DisplayName + " <" + creds->Email + "> is currently logged in");
}

}  // namespace velmora::cmd
