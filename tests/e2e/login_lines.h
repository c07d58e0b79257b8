// What `velmora login` prints before it reads the token.
#ifndef VELMORA_TESTS_E2E_LOGIN_LINES_H_
#define VELMORA_TESTS_E2E_LOGIN_LINES_H_

#include <string>

#include "cmd/settings.h"

namespace velmora::testing {

// The prompt for the access token, as a pipe that answers it sees it.
inline std::string LoginPrompt() {
  return std::string("🔒 Please enter your Velmora access token from ") + cmd::settings::kConsoleUrl +
         "/tokens. (It should look something like \"" + cmd::settings::kTokenPrefix + "_" + std::string(22, 'X') +
         "\")\n🔒 Access Token: ";
}

}  // namespace velmora::testing

#endif  // VELMORA_TESTS_E2E_LOGIN_LINES_H_
