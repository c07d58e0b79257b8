// The platform's HttpClient on Windows, over WinHTTP; the only file that
// includes winhttp.h.
//
// One WinHttpClient lives for the process. It keeps one session handle per
// way out (direct, or through one named proxy), opened on first use and kept
// for the client's life; `mu_` guards the map of them. A session is shared
// by every thread and keeps the pool of open connections, so a later
// request to the same host reuses one. Each transfer opens its own connect
// and request handles and drives them synchronously on a thread of its own
// while the asking thread waits. A cancellation of the request's context
// closes the request handle from the cancelling thread, which makes a
// blocked WinHTTP call return; and once the body has been sent the asking
// thread returns at once, leaving the cancelled transfer's thread to end by
// itself (not every WinHTTP, wine's among them, ends a blocked receive when
// its handle is closed). The thread of a transfer that finished is joined.
// The asking thread also watches the transfer: when no byte has gone either
// way for the stall limit (http/stall.h), it cancels the transfer in the
// same way and fails it as stalled.
//
// TLS is the system's (certificates verified against the Windows store).
// WinHTTP's own redirects, cookies and authentication are switched off:
// redirects are followed here (at most 10, Authorization and Cookie only to
// the scheme, host and port of the first request), as on the other systems.
// Proxies come from the environment as curl reads them there: https_proxy or
// HTTPS_PROXY for https, http_proxy or HTTP_PROXY for http, and no_proxy or
// NO_PROXY naming hosts that are reached directly. The choice is made here
// for each request and the proxy is named when its session is opened (the
// form every WinHTTP honours; a proxy set on a single request is not).
#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "http/http_client.h"
#include "http/redirect.h"
#include "http/stall.h"
#include "http/transport_error.h"

namespace velmora::http {
namespace {

constexpr int kMaxRedirects = 10;
// The size of each write of a request body.
constexpr DWORD kBodyPiece = 64 * 1024;

std::wstring Widen(std::string_view text) {
  if (text.empty()) return std::wstring();
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

std::string Narrow(std::wstring_view text) {
  if (text.empty()) return std::string();
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                      nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
  return out;
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string Reason(DWORD code) {
  switch (code) {
    case ERROR_WINHTTP_CANNOT_CONNECT: return "cannot connect to the server";
    case ERROR_WINHTTP_CONNECTION_ERROR: return "connection reset";
    case ERROR_WINHTTP_NAME_NOT_RESOLVED: return "no such host";
    case ERROR_WINHTTP_TIMEOUT: return "timed out";
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE: return "invalid server response";
    case ERROR_WINHTTP_SECURE_FAILURE: return "TLS handshake failed: certificate not trusted";
    case ERROR_WINHTTP_INVALID_URL:
    case ERROR_WINHTTP_UNRECOGNIZED_SCHEME: return "invalid URL";
    default: break;
  }
  return "winhttp error " + std::to_string(code);
}

// The parts of an absolute http or https address.
struct Url {
  std::string scheme;  // lower case
  std::string host;    // lower case
  INTERNET_PORT port = 0;
  std::string path;    // path and query, at least "/"
};

std::optional<Url> ParseUrl(const std::string& text) {
  const std::wstring wide = Widen(text);
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  parts.dwSchemeLength = static_cast<DWORD>(-1);
  parts.dwHostNameLength = static_cast<DWORD>(-1);
  parts.dwUrlPathLength = static_cast<DWORD>(-1);
  parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (!::WinHttpCrackUrl(wide.c_str(), static_cast<DWORD>(wide.size()), 0, &parts)) return std::nullopt;
  if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS) return std::nullopt;
  Url url;
  url.scheme = parts.nScheme == INTERNET_SCHEME_HTTPS ? "https" : "http";
  url.host = Lower(Narrow(std::wstring_view(parts.lpszHostName, parts.dwHostNameLength)));
  if (url.host.empty()) return std::nullopt;
  url.port = parts.nPort;
  url.path = Narrow(std::wstring_view(parts.lpszUrlPath, parts.dwUrlPathLength)) +
             Narrow(std::wstring_view(parts.lpszExtraInfo, parts.dwExtraInfoLength));
  if (url.path.empty() || url.path[0] != '/') url.path.insert(url.path.begin(), '/');
  return url;
}

Origin OriginOf(const Url& url) { return Origin{url.scheme, url.host, std::to_string(url.port)}; }

// `location` resolved against the absolute address `base`.
std::string Resolve(const std::string& base, const std::string& location) {
  const std::size_t colon = location.find(':');
  const std::size_t slash = location.find('/');
  if (colon != std::string::npos && (slash == std::string::npos || colon < slash)) return location;  // absolute
  const std::size_t scheme_end = base.find("://");
  const std::size_t authority_end = base.find_first_of("/?#", scheme_end + 3);
  const std::string origin = base.substr(0, authority_end);
  if (location.starts_with("//")) return base.substr(0, scheme_end + 1) + location;
  if (location.starts_with("/")) return origin + location;
  std::string path = authority_end == std::string::npos ? "/" : base.substr(authority_end);
  path = path.substr(0, path.find_first_of("?#"));
  if (location.starts_with("?")) return origin + path + location;
  return origin + path.substr(0, path.rfind('/') + 1) + location;
}

std::string FirstEnv(const char* a, const char* b) {
  for (const char* name : {a, b}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return value;
  }
  return "";
}

// Whether no_proxy names `host`: "*", the host itself, or a domain it is in
// (with or without a leading dot).
bool NoProxyFor(const std::string& host) {
  const std::string list = Lower(FirstEnv("no_proxy", "NO_PROXY"));
  std::size_t at = 0;
  while (at <= list.size()) {
    std::size_t end = list.find(',', at);
    if (end == std::string::npos) end = list.size();
    std::string entry = list.substr(at, end - at);
    at = end + 1;
    while (!entry.empty() && (entry.front() == ' ' || entry.front() == '\t')) entry.erase(0, 1);
    while (!entry.empty() && (entry.back() == ' ' || entry.back() == '\t')) entry.pop_back();
    if (entry == "*") return true;
    if (!entry.empty() && entry.front() == '.') entry.erase(0, 1);
    if (entry.empty()) continue;
    if (host == entry) return true;
    if (host.size() > entry.size() && host.ends_with(entry) && host[host.size() - entry.size() - 1] == '.') {
      return true;
    }
  }
  return false;
}

// The proxy ("host:port") for a request to `url`, or "" to go directly.
std::string ProxyFor(const Url& url) {
  std::string proxy = url.scheme == "https" ? FirstEnv("https_proxy", "HTTPS_PROXY")
                                            : FirstEnv("http_proxy", "HTTP_PROXY");
  if (proxy.empty() || NoProxyFor(url.host)) return "";
  if (std::size_t scheme = proxy.find("://"); scheme != std::string::npos) proxy.erase(0, scheme + 3);
  proxy = proxy.substr(0, proxy.find('/'));
  if (std::size_t user = proxy.rfind('@'); user != std::string::npos) proxy.erase(0, user + 1);
  const std::size_t bracket = proxy.rfind(']');
  const std::size_t colon = proxy.rfind(':');
  if (colon == std::string::npos || (bracket != std::string::npos && colon < bracket)) proxy += ":1080";
  return proxy;
}

// One transfer, shared by the asking thread and the thread that drives it;
// the last owner closes the handles. The request handle may instead be
// closed by a cancellation on a third thread. `mu` guards every member
// below it; `cv` signals each change of them.
struct TransferState {
  HINTERNET connect = nullptr;
  std::mutex mu;
  std::condition_variable cv;
  HINTERNET request = nullptr;
  bool cancelled = false;
  bool body_sent = false;  // the asker's body is no longer read
  std::chrono::steady_clock::time_point last_moved = std::chrono::steady_clock::now();  // a byte went either way
  std::optional<base::Result<HttpResponse>> result;  // set when the transfer ends

  void Cancel() {
    std::lock_guard<std::mutex> lock(mu);
    CancelLocked();
  }
  void CancelLocked() {
    cancelled = true;
    if (request != nullptr) ::WinHttpCloseHandle(request);
    request = nullptr;
    cv.notify_all();
  }
  // Bytes went out or came in.
  void Moved() {
    std::lock_guard<std::mutex> lock(mu);
    last_moved = std::chrono::steady_clock::now();
  }
  // Whether the transfer was cancelled: its request handle is then closed,
  // and its value may already name another transfer's, so it is not used again.
  bool Cancelled() {
    std::lock_guard<std::mutex> lock(mu);
    return cancelled;
  }
  void BodySent() {
    std::lock_guard<std::mutex> lock(mu);
    body_sent = true;
    cv.notify_all();
  }
  void Finish(base::Result<HttpResponse> outcome) {
    std::lock_guard<std::mutex> lock(mu);
    body_sent = true;
    result = std::move(outcome);
    cv.notify_all();
  }
  ~TransferState() {
    if (request != nullptr) ::WinHttpCloseHandle(request);
    if (connect != nullptr) ::WinHttpCloseHandle(connect);
  }
};

void ParseHeaders(const std::wstring& raw, HttpResponse& response) {
  const std::string text = Narrow(raw);
  std::size_t at = text.find("\r\n");  // after the status line
  while (at != std::string::npos && at + 2 < text.size()) {
    const std::size_t start = at + 2;
    const std::size_t end = text.find("\r\n", start);
    const std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    at = end;
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.erase(0, 1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.pop_back();
    response.headers.emplace_back(line.substr(0, colon), std::move(value));
  }
}

class WinHttpClient final : public HttpClient {
 public:
  WinHttpClient() = default;
  // Never destroyed: the process may end while transfers still run.
  ~WinHttpClient() override = default;

  base::Result<HttpResponse> Do(const HttpRequest& request, sync::Context& ctx) override {
    HttpRequest hop = request;
    const std::optional<Url> first = ParseUrl(request.url);
    for (int redirects = 0;; ++redirects) {
      base::Result<HttpResponse> response = Transfer(hop, ctx);
      if (!response.ok() || !first) return response;
      if (!IsRedirect(response->status)) return response;
      const std::string* location = FindHeader(*response, "Location");
      if (location == nullptr || location->empty()) return response;
      const std::string target = Resolve(hop.url, *location);
      const std::optional<Url> target_url = ParseUrl(target);
      if (!target_url) return response;
      HttpRequest next = RedirectedRequest(hop, response->status, target, OriginOf(*first), OriginOf(*target_url));
      if (redirects == kMaxRedirects) return TransportError(next, "stopped after 10 redirects");
      hop = std::move(next);
    }
  }

 private:
  base::Result<HttpResponse> Transfer(const HttpRequest& request, sync::Context& ctx) {
    if (auto err = ctx.Err()) return TransportError(request, err->message());
    if (auto err = CheckHeaderValues(request)) return *err;
    const std::optional<Url> url = ParseUrl(request.url);
    if (!url) return TransportError(request, "invalid URL");
    const std::string proxy = ProxyFor(*url);
    HINTERNET session = Session(proxy);
    if (session == nullptr) {
      return TransportError(request, (proxy.empty() ? "" : "proxyconnect: ") + Reason(::GetLastError()));
    }

    auto h = std::make_shared<TransferState>();
    // Without a body there is nothing of the asker's to read: a cancelled or
    // stalled transfer returns at once even while WinHttpSendRequest still
    // blocks (wine's waits for the answer of a request without a body).
    h->body_sent = request.body.empty();
    // The scheme's own port is left to WinHTTP, so that a request through a
    // proxy names the address without it, as it was written.
    const bool default_port = url->port == (url->scheme == "https" ? INTERNET_DEFAULT_HTTPS_PORT
                                                                     : INTERNET_DEFAULT_HTTP_PORT);
    h->connect = ::WinHttpConnect(session, Widen(url->host).c_str(),
                                  default_port ? INTERNET_DEFAULT_PORT : url->port, 0);
    if (h->connect == nullptr) return TransportError(request, Reason(::GetLastError()));
    const DWORD flags = (url->scheme == "https" ? WINHTTP_FLAG_SECURE : 0) | WINHTTP_FLAG_ESCAPE_DISABLE |
                        WINHTTP_FLAG_ESCAPE_DISABLE_QUERY;
    h->request = ::WinHttpOpenRequest(h->connect, Widen(request.method).c_str(), Widen(url->path).c_str(), nullptr,
                                      WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, flags);
    if (h->request == nullptr) return TransportError(request, Reason(::GetLastError()));
    HINTERNET req = h->request;

    DWORD off = WINHTTP_DISABLE_REDIRECTS | WINHTTP_DISABLE_COOKIES | WINHTTP_DISABLE_AUTHENTICATION;
    ::WinHttpSetOption(req, WINHTTP_OPTION_DISABLE_FEATURE, &off, sizeof off);
    for (const auto& [name, value] : request.headers) {
      const std::wstring line = Widen(name + ": " + value);
      if (!::WinHttpAddRequestHeaders(req, line.c_str(), static_cast<DWORD>(line.size()),
                                      WINHTTP_ADDREQ_FLAG_ADD)) {
        return TransportError(request, "net/http: invalid header field for \"" + name + "\"");
      }
    }

    // The transfer's thread reads `request.body` only until it marks the
    // body sent, and keeps its own copy of the rest for its error texts.
    const std::uint64_t hook = ctx.OnCancel([h] { h->Cancel(); });
    std::thread transfer;
    try {
      transfer = std::thread([h, req, body = std::string_view(request.body),
                              named = HttpRequest{request.method, request.url, {}, {}}] {
        h->Finish(Exchange(named, body, req, *h));
      });
    } catch (const std::system_error&) {
      ctx.RemoveOnCancel(hook);
      return TransportError(request, "cannot create a transfer");
    }
    const std::chrono::seconds stall_limit = StallLimit();
    bool stalled = false;
    std::optional<base::Result<HttpResponse>> result;
    {
      std::unique_lock<std::mutex> lock(h->mu);
      while (!h->result.has_value() && !(h->cancelled && h->body_sent)) {
        if (h->cancelled) {
          h->cv.wait(lock);
        } else if (std::chrono::steady_clock::now() - h->last_moved >= stall_limit) {
          stalled = true;
          h->CancelLocked();
        } else {
          h->cv.wait_until(lock, h->last_moved + stall_limit);
        }
      }
      if (!h->cancelled) result = std::move(h->result);
    }
    ctx.RemoveOnCancel(hook);
    if (!result) {
      transfer.detach();
      return TransportError(request, stalled ? StallReason(stall_limit) : std::string(sync::Context::kCanceled));
    }
    // The transfer has finished: its thread ends now, and no thread of a
    // finished request outlives it (the handles close on this thread).
    transfer.join();
    return std::move(*result);
  }

  // Sends the request with `body` and reads the whole answer on an open
  // request handle; marks the body sent in `state` once it no longer reads it.
  // `request` names the transfer in error texts.
  static base::Result<HttpResponse> Exchange(const HttpRequest& request, std::string_view body, HINTERNET req,
                                             TransferState& state) {
    if (body.size() > 0xffffffffu) return TransportError(request, "body too large");
    const DWORD length = static_cast<DWORD>(body.size());
    // The headers go first (announcing the whole length), then the body in
    // pieces, each write checked, so that a connection the server closes in
    // the middle of a large body ends the transfer at the next piece.
    if (!::WinHttpSendRequest(req, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, length, 0)) {
      return TransportError(request, Reason(::GetLastError()));
    }
    state.Moved();
    for (DWORD sent = 0; sent < length;) {
      const DWORD piece = std::min<DWORD>(length - sent, kBodyPiece);
      DWORD written = 0;
      if (state.Cancelled()) return TransportError(request, sync::Context::kCanceled);
      if (!::WinHttpWriteData(req, body.data() + sent, piece, &written) || written == 0) {
        return TransportError(request, Reason(::GetLastError()));
      }
      sent += written;
      state.Moved();
      if (request.on_sent) request.on_sent(sent);
    }
    state.BodySent();
    if (state.Cancelled()) return TransportError(request, sync::Context::kCanceled);
    if (!::WinHttpReceiveResponse(req, nullptr)) return TransportError(request, Reason(::GetLastError()));
    state.Moved();
    HttpResponse response;
    DWORD status = 0;
    DWORD size = sizeof status;
    if (!::WinHttpQueryHeaders(req, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                               WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX)) {
      return TransportError(request, Reason(::GetLastError()));
    }
    response.status = static_cast<int>(status);
    size = 0;
    ::WinHttpQueryHeaders(req, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX, nullptr, &size,
                          WINHTTP_NO_HEADER_INDEX);
    if (size > 0) {
      std::wstring raw(size / sizeof(wchar_t), L'\0');
      if (::WinHttpQueryHeaders(req, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX, raw.data(),
                                &size, WINHTTP_NO_HEADER_INDEX)) {
        raw.resize(size / sizeof(wchar_t));
        ParseHeaders(raw, response);
      }
    }
    char buffer[65536];
    for (;;) {
      DWORD got = 0;
      if (state.Cancelled()) return TransportError(request, sync::Context::kCanceled);
      if (!::WinHttpReadData(req, buffer, sizeof buffer, &got)) {
        return TransportError(request, Reason(::GetLastError()));
      }
      if (got == 0) break;
      state.Moved();
      if (got > kMaxAnswerBody - response.body.size()) return TransportError(request, kAnswerTooLarge);
      response.body.append(buffer, got);
    }
    // A connection closed before the announced length is a failed transfer,
    // not a short answer.
    if (const std::string* announced = FindHeader(response, "Content-Length")) {
      if (std::strtoull(announced->c_str(), nullptr, 10) > response.body.size()) {
        return TransportError(request, "unexpected EOF");
      }
    }
    return response;
  }

  // The session for requests through `proxy` ("host:port", or "" for
  // none), opened on first use; nullptr when WinHTTP cannot open one.
  HINTERNET Session(const std::string& proxy) {
    std::lock_guard<std::mutex> lock(mu_);
    auto found = sessions_.find(proxy);
    if (found != sessions_.end()) return found->second;
    const std::wstring name = Widen(proxy);
    // No agent name: like the other systems, no User-Agent of our own. No
    // bypass list: the proxy is chosen per request above.
    HINTERNET session = proxy.empty() ? ::WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                                      WINHTTP_NO_PROXY_BYPASS, 0)
                                      : ::WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_NAMED_PROXY, name.c_str(),
                                                      WINHTTP_NO_PROXY_BYPASS, 0);
    if (session == nullptr) return nullptr;
    ::WinHttpSetTimeouts(session, 0, 0, 0, 0);  // 0: no limit
    sessions_.emplace(proxy, session);
    return session;
  }

  std::mutex mu_;
  std::map<std::string, HINTERNET> sessions_;  // by proxy, "" for direct; guarded by mu_
};

}  // namespace

HttpClient& DefaultHttpClient() {
  static WinHttpClient* client = new WinHttpClient();
  return *client;
}

}  // namespace velmora::http
