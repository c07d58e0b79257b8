// `velmora login`: asks for an access token and logs in with it.
#include <string>

#include "base/console.h"
#include "base/error_exit.h"
#include "base/line_reader.h"
#include "base/text.h"
#include "cmd/handlers.h"
#include "cmd/service.h"
#include "cmd/service_call.h"
#include "cmd/settings.h"
#include "platform/echo_off.h"
#include "internal/auth/login.h"
#include "platform/standard_input.h"

namespace velmora::cmd {

void loginFn(cli::Command& /*cmd*/, const Args& /*args*/) {
  const std::string example = std::string(settings::kTokenPrefix) + "_" + std::string(22, 'X');
  base::PrintLine("🔒 Please enter your Velmora access token from " + ConsoleUrl() +
                  "/tokens. (It should look something like \"" + example + "\")");
  base::LineReader reader(platform::ReadStandardInput);
  // The token is a secret: not shown as it is typed, from before the
  // prompt shows (keys typed at once must not be echoed either).
  base::Result<std::string> line = [&reader] {
    platform::EchoOff hidden;
    base::Print("🔒 Access Token: ");
    return reader.ReadLine();
  }();
  if (!line.ok()) base::ErrorExit(line.error());
  const std::string token(base::TrimSpace(*line));

  base::PrintLine("🔐 Checking token...");
  // A request that gets no answer takes the error exit, which names it.
  ServiceCallClient client({"POST /token/verify", 200, /*with_login=*/false, /*tell_no_answer=*/false});
  base::Result<auth::Credentials> creds = auth::Login(token, {ApiUrl(), settings::kClientId, &client});
  if (!creds.ok()) {
    base::PrintLine("❌ Token is invalid. Please try again.");
    return;
  }
  base::PrintLine("🔓 " + creds->Email + " is logged in successfully!");
}

}  // namespace velmora::cmd
