// Logging in: the service checks an access token and answers with the
// user's record, which is then stored as the login of this machine.
#ifndef VELMORA_INTERNAL_AUTH_LOGIN_H_
#define VELMORA_INTERNAL_AUTH_LOGIN_H_

#include <string>

#include "base/error.h"
#include "http/http_client.h"
#include "internal/auth/credentials.h"

namespace velmora::auth {

// Where the token verification goes. `client` is borrowed for the call.
struct LoginService {
  std::string api_url;    // the API base address
  std::string client_id;  // the client identifier, in the User-Agent
  http::HttpClient* client = nullptr;
};

// Sends POST <api_url>/token/verify with {"token":<accessToken>} and the
// headers Accept, Content-Type (both "application/json") and User-Agent
// "Velmora CLI (<client id>)", nothing else, on a context nothing cancels.
//  - the request cannot be sent or its answer read: the error exit;
//  - a status other than 200: Error("a server error occured - please try again later");
//  - a 200 whose body is not a Credentials record: prints "Could not
//    unmarshal responseBytes in refresh. " and the reader's error (no line
//    break) and returns that error;
//  - otherwise the answer's record is stored with SaveCredentials (the
//    token stored is the answer's, not `accessToken`) and returned.
// Neither the token nor the answer is ever printed.
base::Result<Credentials> Login(const std::string& accessToken, const LoginService& service);

}  // namespace velmora::auth

#endif  // VELMORA_INTERNAL_AUTH_LOGIN_H_
