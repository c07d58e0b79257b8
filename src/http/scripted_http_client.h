// A scripted HttpClient for unit tests: it keeps every request it is given
// and answers from a handler the test sets. Header-only, used by tests only.
//
// Thread safety: Do may be called from several threads at once (the upload
// tasks); `mu_` guards `requests_` and `handler_`. The handler runs outside
// the lock, so it may block (to hold uploads in flight) or wait on `ctx`.
#ifndef VELMORA_HTTP_SCRIPTED_HTTP_CLIENT_H_
#define VELMORA_HTTP_SCRIPTED_HTTP_CLIENT_H_

#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "http/http_client.h"

namespace velmora::http {

class ScriptedHttpClient : public HttpClient {
 public:
  using Handler = std::function<base::Result<HttpResponse>(const HttpRequest&, sync::Context&)>;

  // Answers every request with `status` and `body`.
  static Handler Always(int status, std::string body) {
    return [status, body = std::move(body)](const HttpRequest&, sync::Context&) -> base::Result<HttpResponse> {
      return HttpResponse{status, {}, body};
    };
  }

  ScriptedHttpClient() = default;
  explicit ScriptedHttpClient(Handler handler) : handler_(std::move(handler)) {}

  void SetHandler(Handler handler) {
    std::lock_guard<std::mutex> lock(mu_);
    handler_ = std::move(handler);
  }

  // As the platform's client: a request under a cancelled context fails
  // before it is recorded as sent.
  base::Result<HttpResponse> Do(const HttpRequest& request, sync::Context& ctx) override {
    if (auto err = ctx.Err()) return base::Error(err->message());
    Handler handler;
    {
      std::lock_guard<std::mutex> lock(mu_);
      requests_.push_back(request);
      handler = handler_;
    }
    if (!handler) return base::Error("scripted client: no answer for " + request.method + " " + request.url);
    return handler(request, ctx);
  }

  std::vector<HttpRequest> requests() const {
    std::lock_guard<std::mutex> lock(mu_);
    return requests_;
  }

 private:
  mutable std::mutex mu_;
  Handler handler_;
  std::vector<HttpRequest> requests_;
};

}  // namespace velmora::http

#endif  // VELMORA_HTTP_SCRIPTED_HTTP_CLIENT_H_
