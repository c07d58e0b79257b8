// The login kept in the credentials file (GetCredsPath()): the base64 text of
// the compact JSON of a Credentials record, no line break. The file holds a
// token: it is written with permission bits 0600, and a file found with wider
// bits is brought back to 0600 when rewritten. Nothing here prints a token.
#ifndef VELMORA_INTERNAL_AUTH_CREDENTIALS_H_
#define VELMORA_INTERNAL_AUTH_CREDENTIALS_H_

#include <string>

#include "base/error.h"
#include "codec/json_record.h"

namespace velmora::auth {

struct Credentials {
  std::string ID;           // "uid"
  std::string Email;        // "email"
  std::string DisplayName;  // "displayName"
  std::string AccessToken;  // "accessToken"

  bool operator==(const Credentials&) const = default;
};

// The record's JSON members in order. The fields point into `creds`, which
// must outlive them.
codec::JsonFields CredentialsFields(Credentials& creds);

// Writes `creds` to the credentials file; a failed write takes the error exit
// with its message.
void SaveCredentials(Credentials creds);

// Reads the credentials file afresh. When it cannot be read: an error,
// "user is not logged in - please login using `velmora login`". When it is
// not base64: the error exit with the decoder's message. When the decoded
// bytes are not a Credentials record: "Could not unmarshal reponseBytes. "
// and the reader's error on standard output (no line break), then the
// fields read so far and no error. Safe from any thread.
base::Result<Credentials> GetCredentials();

}  // namespace velmora::auth

#endif  // VELMORA_INTERNAL_AUTH_CREDENTIALS_H_
