// The platform's HttpClient over libcurl; the only file that includes curl.
//
// One CurlHttpClient lives for the process. Its share handle holds the DNS
// cache and the TLS sessions of every thread; the share's lock callbacks
// take one mutex per kind of shared data. Open connections live in the
// connection caches of multi handles kept in a pool: a transfer takes an
// idle multi handle (and so its connections), drives its own easy handle
// with it, and gives it back, so each multi handle serves one thread at a
// time while its connections serve every thread. (libcurl does not support
// sharing one connection cache between concurrent threads through a share
// handle.) Driving the transfer with curl_multi_poll lets a cancellation of
// the request's context wake the poll at once (curl_multi_wakeup) and drop
// the transfer on the spot.
//
// Redirects are followed here, not by curl: at most 10, and the
// Authorization and Cookie headers go only to the scheme, host and port of
// the first request.
//
// A transfer that moves no byte either way for the stall limit (StallLimit,
// http/stall.h) is dropped and fails as a transport error.
#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/text.h"
#include "http/http_client.h"
#include "http/redirect.h"
#include "http/stall.h"
#include "http/transport_error.h"

namespace velmora::http {
namespace {

constexpr int kMaxRedirects = 10;
// The longest wait in one poll; curl shortens it for its own timers, and a
// cancellation ends it at once.
constexpr int kPollMillis = 60000;

struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

std::string UrlPart(CURLU* url, CURLUPart part, unsigned flags) {
  char* text = nullptr;
  if (curl_url_get(url, part, &text, flags) != CURLUE_OK || text == nullptr) return "";
  std::string out(text);
  curl_free(text);
  return out;
}

Origin OriginOf(CURLU* url) {
  Origin origin{UrlPart(url, CURLUPART_SCHEME, 0), UrlPart(url, CURLUPART_HOST, 0),
                UrlPart(url, CURLUPART_PORT, CURLU_DEFAULT_PORT)};
  for (char& c : origin.scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (char& c : origin.host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return origin;
}

// The next request of a redirect chain that began with `first`, or nullopt
// when `response` to `current` is final (no redirect, or no usable Location).
std::optional<HttpRequest> NextHop(const HttpRequest& first, const HttpRequest& current,
                                   const HttpResponse& response) {
  if (!IsRedirect(response.status)) return std::nullopt;
  const std::string* location = FindHeader(response, "Location");
  if (location == nullptr || location->empty()) return std::nullopt;
  std::unique_ptr<CURLU, UrlDeleter> first_url(curl_url());
  std::unique_ptr<CURLU, UrlDeleter> target(curl_url());
  if (!first_url || !target) return std::nullopt;
  if (curl_url_set(first_url.get(), CURLUPART_URL, first.url.c_str(), 0) != CURLUE_OK ||
      curl_url_set(target.get(), CURLUPART_URL, current.url.c_str(), 0) != CURLUE_OK ||
      curl_url_set(target.get(), CURLUPART_URL, location->c_str(), 0) != CURLUE_OK) {
    return std::nullopt;
  }
  return RedirectedRequest(current, response.status, UrlPart(target.get(), CURLUPART_URL, 0),
                           OriginOf(first_url.get()), OriginOf(target.get()));
}

struct EasyDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct MultiDeleter {
  void operator()(CURLM* h) const { curl_multi_cleanup(h); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// What one transfer collects. Owned by the thread running the transfer.
struct Collected {
  HttpResponse response;
  bool too_large = false;  // the body passed kMaxAnswerBody and the transfer was stopped
};

// Keeps the body, up to kMaxAnswerBody bytes; a byte more stops the transfer.
std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto* c = static_cast<Collected*>(user);
  if (size * count > kMaxAnswerBody - c->response.body.size()) {
    c->too_large = true;
    c->response.body.clear();
    return 0;
  }
  c->response.body.append(data, size * count);
  return size * count;
}

std::string_view TrimLine(std::string_view s) {
  while (!s.empty() && (s.back() == '\r' || s.back() == '\n' || s.back() == ' ' || s.back() == '\t')) {
    s.remove_suffix(1);
  }
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  return s;
}

// Keeps the header fields of the last response: a status line (an interim
// 1xx answer, a proxy's CONNECT answer) starts the list afresh.
std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* user) {
  auto* c = static_cast<Collected*>(user);
  std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    c->response.headers.clear();
  } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
    c->response.headers.emplace_back(std::string(line.substr(0, colon)),
                                     std::string(TrimLine(line.substr(colon + 1))));
  }
  return size * count;
}

class CurlHttpClient final : public HttpClient {
 public:
  CurlHttpClient() {
    curl_global_init(CURL_GLOBAL_ALL);
    share_ = curl_share_init();
    curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &Lock);
    curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &Unlock);
    curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  }
  // Never destroyed: the process may end while transfers still run.
  ~CurlHttpClient() override = default;

  base::Result<HttpResponse> Do(const HttpRequest& request, sync::Context& ctx) override {
    // The first hop sends the caller's request itself: an upload's body is
    // a whole CAR part and is not copied unless a redirect repeats it.
    const HttpRequest* hop = &request;
    std::optional<HttpRequest> redirected;
    for (int redirects = 0;; ++redirects) {
      base::Result<HttpResponse> response = Transfer(*hop, ctx);
      if (!response.ok()) return response;
      std::optional<HttpRequest> next = NextHop(request, *hop, *response);
      if (!next) return response;
      if (redirects == kMaxRedirects) {
        return TransportError(*next, "stopped after 10 redirects");
      }
      redirected = std::move(next);
      hop = &*redirected;
    }
  }

 private:
  static void Lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<CurlHttpClient*>(user)->locks_[data].lock();
  }
  static void Unlock(CURL*, curl_lock_data data, void* user) {
    static_cast<CurlHttpClient*>(user)->locks_[data].unlock();
  }

  base::Result<HttpResponse> Transfer(const HttpRequest& request, sync::Context& ctx) {
    if (auto err = ctx.Err()) return TransportError(request, err->message());
    if (auto err = CheckHeaderValues(request)) return *err;

    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    PooledMulti multi(*this);
    if (!easy || !multi.get()) return TransportError(request, "cannot create a transfer");

    Collected collected;
    std::array<char, CURL_ERROR_SIZE> error_text{};
    std::unique_ptr<curl_slist, SlistDeleter> headers = HeaderList(request);
    CURL* h = easy.get();
    curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_SHARE, share_);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_text.data());
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &OnBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &collected);
    // An answer that announces more than the limit stops before its body.
    curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxAnswerBody));
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &OnHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &collected);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    if (request.method == "GET" && request.body.empty()) {
      curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    } else {
      // The body goes whole from the request's own buffer, announced by
      // Content-Length (also 0), under the request's own method.
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
      curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
      curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }

    curl_multi_add_handle(multi.get(), h);
    std::atomic<bool> cancelled{false};
    CURLM* m = multi.get();
    std::uint64_t hook = ctx.OnCancel([&cancelled, m] {
      cancelled.store(true);
      curl_multi_wakeup(m);
    });
    CURLMcode mc = CURLM_OK;
    int running = 1;
    const std::chrono::seconds stall_limit = StallLimit();
    std::uint64_t moved = 0;
    std::uint64_t body_sent = 0;
    auto last_moved = std::chrono::steady_clock::now();
    bool stalled = false;
    while (!cancelled.load()) {
      mc = curl_multi_perform(m, &running);
      if (request.on_sent) ReportSent(h, request, body_sent);
      if (mc != CURLM_OK || running == 0) break;
      // The transfer has stalled when no byte went either way for the
      // limit; the poll wakes by the time that would be.
      const auto now = std::chrono::steady_clock::now();
      if (const std::uint64_t bytes = BytesMoved(h); bytes != moved) {
        moved = bytes;
        last_moved = now;
      } else if (now - last_moved >= stall_limit) {
        stalled = true;
        break;
      }
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(last_moved + stall_limit - now);
      mc = curl_multi_poll(m, nullptr, 0, static_cast<int>(std::min<std::int64_t>(left.count(), kPollMillis)),
                           nullptr);
      if (mc != CURLM_OK) break;
    }
    ctx.RemoveOnCancel(hook);

    CURLcode result = CURLE_OK;
    bool done = false;
    int queued = 0;
    while (CURLMsg* msg = curl_multi_info_read(m, &queued)) {
      if (msg->msg == CURLMSG_DONE && msg->easy_handle == h) {
        result = msg->data.result;
        done = true;
      }
    }
    curl_multi_remove_handle(m, h);

    if (!done && cancelled.load()) return TransportError(request, sync::Context::kCanceled);
    if (!done && stalled) return TransportError(request, StallReason(stall_limit));
    if (mc != CURLM_OK) return TransportError(request, curl_multi_strerror(mc));
    if (!done) return TransportError(request, "transfer ended without a result");
    if (collected.too_large || result == CURLE_FILESIZE_EXCEEDED) {
      return TransportError(request, kAnswerTooLarge);
    }
    if (result != CURLE_OK) {
      std::string reason = error_text[0] != '\0' ? error_text.data() : curl_easy_strerror(result);
      return TransportError(request, reason);
    }
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    collected.response.status = static_cast<int>(status);
    return std::move(collected.response);
  }

  // Tells the request how much of its body has gone out, when that grew.
  static void ReportSent(CURL* h, const HttpRequest& request, std::uint64_t& reported) {
    curl_off_t sent = 0;
    curl_easy_getinfo(h, CURLINFO_SIZE_UPLOAD_T, &sent);
    if (static_cast<std::uint64_t>(sent) <= reported) return;
    reported = static_cast<std::uint64_t>(sent);
    request.on_sent(reported);
  }

  // The bytes the transfer has sent and received so far, headers included.
  static std::uint64_t BytesMoved(CURL* h) {
    curl_off_t sent = 0, received = 0;
    long request_head = 0, answer_head = 0;
    curl_easy_getinfo(h, CURLINFO_SIZE_UPLOAD_T, &sent);
    curl_easy_getinfo(h, CURLINFO_SIZE_DOWNLOAD_T, &received);
    curl_easy_getinfo(h, CURLINFO_REQUEST_SIZE, &request_head);
    curl_easy_getinfo(h, CURLINFO_HEADER_SIZE, &answer_head);
    return static_cast<std::uint64_t>(sent) + static_cast<std::uint64_t>(received) +
           static_cast<std::uint64_t>(request_head) + static_cast<std::uint64_t>(answer_head);
  }

  // The request's headers in order. An empty value is written "Name;" so
  // that curl sends it; curl's own Accept, Expect and form Content-Type are
  // switched off unless the request sets them.
  static std::unique_ptr<curl_slist, SlistDeleter> HeaderList(const HttpRequest& request) {
    curl_slist* list = nullptr;
    bool accept = false, content_type = false;
    for (const auto& [name, value] : request.headers) {
      accept |= base::EqualFoldAscii(name, "Accept");
      content_type |= base::EqualFoldAscii(name, "Content-Type");
      std::string line = value.empty() ? name + ";" : name + ": " + value;
      list = curl_slist_append(list, line.c_str());
    }
    if (!accept) list = curl_slist_append(list, "Accept:");
    if (!content_type) list = curl_slist_append(list, "Content-Type:");
    list = curl_slist_append(list, "Expect:");
    return std::unique_ptr<curl_slist, SlistDeleter>(list);
  }

  // An idle multi handle from the pool (a new one when none is idle), given
  // back when the transfer is over.
  class PooledMulti {
   public:
    explicit PooledMulti(CurlHttpClient& client) : client_(client) {
      std::lock_guard<std::mutex> lock(client_.pool_mu_);
      if (!client_.idle_multis_.empty()) {
        multi_ = client_.idle_multis_.back().release();
        client_.idle_multis_.pop_back();
      } else {
        multi_ = curl_multi_init();
      }
    }
    ~PooledMulti() {
      if (multi_ == nullptr) return;
      std::lock_guard<std::mutex> lock(client_.pool_mu_);
      client_.idle_multis_.emplace_back(multi_);
    }
    PooledMulti(const PooledMulti&) = delete;
    PooledMulti& operator=(const PooledMulti&) = delete;
    CURLM* get() const { return multi_; }

   private:
    CurlHttpClient& client_;
    CURLM* multi_ = nullptr;
  };

  CURLSH* share_ = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks_;
  std::mutex pool_mu_;  // guards idle_multis_
  std::vector<std::unique_ptr<CURLM, MultiDeleter>> idle_multis_;
};

}  // namespace

HttpClient& DefaultHttpClient() {
  static CurlHttpClient* client = new CurlHttpClient();
  return *client;
}

}  // namespace velmora::http
