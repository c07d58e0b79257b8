// The hosted service as the commands reach it: its base addresses, the
// client that carries the requests, and the requests' common parts.
//
// Requests on the API base address: site/get, site/verify, site/set (and
// token/verify, built by auth::Login with headers of its own). Requests on
// the upload base address: init, upload, commit.
#ifndef VELMORA_CMD_SERVICE_H_
#define VELMORA_CMD_SERVICE_H_

#include <string>

#include "base/error.h"
#include "http/http_client.h"
#include "internal/auth/credentials.h"

namespace velmora::cmd {

// The client of every service request: the platform's client, unless a test
// has put its own in place with SetServiceHttp.
http::HttpClient& ServiceHttp();
// Puts `client` (owned by the caller, alive while in place) in place of the
// platform's client; nullptr restores the platform's. Safe from any thread.
void SetServiceHttp(http::HttpClient* client);

// The base addresses: VELMORA_API_URL / VELMORA_UPLOAD_URL when set and not
// empty, else the build's settings.
std::string ApiUrl();
std::string UploadUrl();
// The web console's base address and the domain sites are served under,
// for the lines that name them: VELMORA_CONSOLE_URL / VELMORA_SITE_DOMAIN
// when set and not empty, else the build's settings.
std::string ConsoleUrl();
std::string SiteDomain();

// A request carrying the common headers, in this order: Authorization
// "Bearer <token>" of `creds`, X-Client with the client identifier, and
// Content-Type when `content_type` is not empty.
http::HttpRequest ServiceRequest(const auth::Credentials& creds, std::string method, std::string url,
                                 std::string content_type, std::string body);

// ServiceRequest with the credentials read afresh from the credentials file
// (auth::GetCredentials). Fails with GetCredentials' error when nobody is
// logged in; the caller prints its own line.
base::Result<http::HttpRequest> NewServiceRequest(std::string method, std::string url,
                                                  std::string content_type, std::string body);

// The JSON bodies, members in this order, strings escaped as the JSON record
// layer writes them.
std::string SiteVerifyBody(const std::string& site);                     // {"site":...}
std::string InitBody(const std::string& name, const std::string& root);  // {"name":...,"root":...}
std::string CommitBody(const std::string& request_id);                   // {"id":...}

}  // namespace velmora::cmd

#endif  // VELMORA_CMD_SERVICE_H_
