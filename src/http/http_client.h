// The network seam: every request of the program goes through an HttpClient.
// The platform's client (DefaultHttpClient) is shared by all threads; tests
// put a scripted client in its place.
#ifndef VELMORA_HTTP_HTTP_CLIENT_H_
#define VELMORA_HTTP_HTTP_CLIENT_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "sync/context.h"

namespace velmora::http {

using Header = std::pair<std::string, std::string>;

struct HttpRequest {
  std::string method;           // "GET", "POST", "PUT", "PATCH"
  std::string url;              // absolute, query included
  std::vector<Header> headers;  // sent in this order; an empty value is still sent
  std::string body;             // sent whole with Content-Length (none for an empty GET)
  // When set, told on the thread of Do how many bytes of the body have gone
  // out so far, each time that grows while the body is being sent (from 0
  // again for each hop of a redirect).
  std::function<void(std::uint64_t sent)> on_sent = {};
};

struct HttpResponse {
  int status = 0;
  std::vector<Header> headers;
  std::string body;
};

// The value of the answer's first header named `name` (in any case), or
// nullptr.
const std::string* FindHeader(const HttpResponse& response, std::string_view name);

class HttpClient {
 public:
  virtual ~HttpClient() = default;
  // Sends `request` and reads the whole answer. The transfer is aborted when
  // `ctx` is cancelled, and a request under a cancelled context fails before
  // anything is sent. Transport failures are errors; any status is a response.
  virtual base::Result<HttpResponse> Do(const HttpRequest& request, sync::Context& ctx) = 0;
};

// The longest answer body the platform's client reads. No answer of the
// service or of Cloudflare comes near it; a peer that sends more (or never
// stops) fails the request with kAnswerTooLarge instead of filling memory.
inline constexpr std::size_t kMaxAnswerBody = std::size_t{64} << 20;
inline constexpr char kAnswerTooLarge[] = "answer body larger than 64 MiB";

// The platform's client: TLS verified, proxies from the environment, at most
// 10 redirects (Authorization not carried to another host), no overall time
// limit but a transfer that moves no byte either way for the stall limit
// fails ("stalled: no data for 60 s", http/stall.h), answers of at most
// kMaxAnswerBody bytes, connections shared across threads. Lives for the
// whole process.
HttpClient& DefaultHttpClient();

}  // namespace velmora::http

#endif  // VELMORA_HTTP_HTTP_CLIENT_H_
