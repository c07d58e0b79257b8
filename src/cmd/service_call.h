// A request to the service as every command sends it: again while its
// failures pass (cmd/retry_policy.h), each retry noted on standard error,
// and, when it fails for good, one line on standard error that names the
// request, the status and the service's own words, so that the user reads
// why beside the command's usual lines on standard output:
//
//   velmora: POST /site/verify answered 401 (invalid token): log in again with velmora login
//   velmora: POST /commit got no answer (Post "https://.../commit": connection refused)
#ifndef VELMORA_CMD_SERVICE_CALL_H_
#define VELMORA_CMD_SERVICE_CALL_H_

#include <string>
#include <string_view>

#include "base/error.h"
#include "cmd/retry_policy.h"
#include "http/http_client.h"
#include "sync/context.h"

namespace velmora::cmd {

// Which request it is, which status is its success, whether it carries
// the stored login (a 401 then means that login is no longer good), and
// whether a request that got no answer is told of (not when the caller
// shows the transport error itself on standard error, as the error exit does).
struct ServiceCall {
  std::string name;  // "POST /site/verify"
  int expected = 200;
  bool with_login = true;
  bool tell_no_answer = true;
};

// Sends `request` through ServiceHttp() under `ctx` as described above and
// returns the last answer, or the last transport failure. Nothing is said
// of a failure that comes from `ctx` being cancelled.
base::Result<http::HttpResponse> CallService(const ServiceCall& call, const http::HttpRequest& request,
                                             sync::Context& ctx, const RetryTiming& timing);
// The same with the real waits.
base::Result<http::HttpResponse> CallService(const ServiceCall& call, const http::HttpRequest& request,
                                             sync::Context& ctx);

// The service's own words in an answer's body: the "error" (or "message")
// string of a JSON object, else the body itself when it is one short line of
// text; control characters escaped. "" when there are none.
std::string ServiceMessage(std::string_view body);

// "velmora: <name> answered <status> (<message>)", then a hint for the
// statuses that have one (401 to a request `with_login`: log in again; 507:
// the service is out of space); no line break.
std::string AnswerTrouble(std::string_view name, int status, std::string_view body, bool with_login = true);

// "velmora: <name> got no answer (<transport error>)"; no line break.
std::string NoAnswerTrouble(std::string_view name, const base::Error& error);

// An HttpClient that sends each request as CallService sends `call`, for
// code that takes a client (auth::Login).
class ServiceCallClient final : public http::HttpClient {
 public:
  explicit ServiceCallClient(ServiceCall call) : call_(std::move(call)) {}
  base::Result<http::HttpResponse> Do(const http::HttpRequest& request, sync::Context& ctx) override {
    return CallService(call_, request, ctx);
  }

 private:
  ServiceCall call_;
};

}  // namespace velmora::cmd

#endif  // VELMORA_CMD_SERVICE_CALL_H_
