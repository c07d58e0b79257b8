// How a request follows a redirect. Pure rules, shared by the curl client
// and its tests; resolving the Location against the current address is the
// client's job.
#ifndef VELMORA_HTTP_REDIRECT_H_
#define VELMORA_HTTP_REDIRECT_H_

#include <string>

#include "http/http_client.h"

namespace velmora::http {

// Whether `status` sends the client elsewhere (301, 302, 303, 307, 308).
bool IsRedirect(int status);

// Where an address points: lower-case scheme and host, and the port (the
// scheme's default when the address names none).
struct Origin {
  std::string scheme;
  std::string host;
  std::string port;
  bool operator==(const Origin&) const = default;
};

// The request that follows a redirect with `status` from `current` to the
// absolute address `target`. 301, 302 and 303 turn any method but GET and
// HEAD into a GET without a body; 307 and 308 repeat the method and the
// body. Authorization, Cookie, X-Auth-Key and X-Auth-Email go along only
// when `target_origin` is the origin of the first request of the chain
// (`first_origin`), so a credential never reaches a host it was not written
// for.
HttpRequest RedirectedRequest(const HttpRequest& current, int status, std::string target,
                              const Origin& first_origin, const Origin& target_origin);

}  // namespace velmora::http

#endif  // VELMORA_HTTP_REDIRECT_H_
