/*
 * Checks an access token with the service and, on success, makes the answer the stored login. A
 * single POST carries the token as compact JSON. The answer body is read through the same
 * CredentialsFields binding that the credentials file uses, and only a record read without error
 * reaches SaveCredentials.
 */
#include "internal/auth/login.h"

#include "base/console.h"
#include "base/error_exit.h"
#include "codec/json_record.h"
#include "sync/context.h"

namespace velmora::auth {

base::Result<Credentials> Login(const std::string& accessToken, const LoginService& service) {
  std::string token = accessToken;
  http::HttpRequest request{"POST", service.api_url + "/token/verify", {}, codec::WriteJsonCompact({{"token", &token}})};
  request.headers.emplace_back("Accept", "application/json");
  request.headers.emplace_back("Content-Type", "application/json");
  request.headers.emplace_back("User-Agent", "Velmora CLI (" + service.client_id + ")");

  auto ctx = sync::Context::Background();
  base::Result<http::HttpResponse> response = service.client->Do(request, *ctx);
  if (!response.ok()) base::ErrorExit(response.error());
  // Any other 2xx code, such as 201 or 204, also fails here, before the body is looked at.
  if (response->status != 200) return base::Error("a server error occured - please try again later");

  Credentials creds;
  base::Status read = codec::ReadJsonRecord(response->body, CredentialsFields(creds));
  if (!read.ok()) {
    base::Print("Could not unmarshal responseBytes in refresh. " + read.error().message());
    return read.error();
  }
  SaveCredentials(creds);
  return creds;
}

}  // namespace velmora::auth
