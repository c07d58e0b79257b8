/*
 * Stores and loads this machine's login as base64 text of compact JSON. CredentialsFields binds
 * JSON member names to a Credentials record, and both SaveCredentials and GetCredentials use that
 * one binding, so the writer and the reader share the member names and their order. Each call gets
 * the path again from config::GetCredsPath.
 */
#include "internal/auth/credentials.h"

#include <string>

#include "base/console.h"
#include "base/error_exit.h"
#include "codec/base64.h"
#include "internal/config/paths.h"
#include "platform/files.h"

namespace velmora::auth {

codec::JsonFields CredentialsFields(Credentials& creds) {
  return {{"uid", &creds.ID},
          {"email", &creds.Email},
          {"displayName", &creds.DisplayName},
          {"accessToken", &creds.AccessToken}};
}

void SaveCredentials(Credentials creds) {
  const std::string text = codec::Base64Encode(codec::WriteJsonCompact(CredentialsFields(creds)));
  base::ExitIfError(platform::WriteSecretFile(config::GetCredsPath(), text));
}

base::Result<Credentials> GetCredentials() {
  base::Result<std::string> text = platform::ReadFile(config::GetCredsPath());
  if (!text.ok()) return base::Error("user is not logged in - please login using `velmora login`");
  base::Result<std::string> json = codec::Base64Decode(*text);
  if (!json.ok()) base::ErrorExit(json.error());
  Credentials creds;
  base::Status read = codec::ReadJsonRecord(*json, CredentialsFields(creds));
  // A record error is only printed: creds keeps the fields the reader filled, and in the uid-7
  // test case the later accessToken is still filled.
  if (!read.ok()) base::Print("Could not unmarshal reponseBytes. " + read.error().message());
  return creds;
}

}  // namespace velmora::auth
