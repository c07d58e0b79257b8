/*
 * Builds the bytes of an answer's head in one string, and the server's own error answers.
 * AppendHead writes the status line and the cached Date line. It then adds the handler's headers,
 * minus those the server writes itself, any that could split the head, and a Content-Type that
 * Response::content_type replaces. Last come Content-Type, nosniff, the framing and Connection.
 * DateLine formats its line at most once per second of std::time.
 */
#include "server/response_head.h"

#include <charconv>
#include <cstdio>

#include "base/text.h"

namespace velmora::server {
namespace {

// A status not listed still goes out with its number, as "<status> Unknown".
std::string_view Reason(int status) {
  switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 412: return "Precondition Failed";
    case 413: return "Content Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 507: return "Insufficient Storage";
    default: return "Unknown";
  }
}

// Whether `name` is `wanted` (lower case), without regard to case; the
// sizes first, as most names differ in size.
bool Named(std::string_view name, std::string_view wanted) {
  return name.size() == wanted.size() && base::EqualFoldAscii(name, wanted);
}

// Headers the server writes itself.
bool ServersOwn(std::string_view name) {
  // AppendHead writes these itself from the Framing and the Date line, so a handler's copies are
  // dropped rather than doubled.
  return Named(name, "content-length") || Named(name, "transfer-encoding") || Named(name, "connection") ||
         Named(name, "date");
}

// A CR, LF or NUL would end the line early or make the head ambiguous.
bool Splits(std::string_view text) { return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos; }

// 24 bytes hold the 20 digits of the largest std::uint64_t.
void AppendNumber(std::string& out, std::uint64_t n) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
  out.append(digits, end);
}

// Writes as given; callers have already filtered out names and values containing CR, LF or NUL.
void AppendLine(std::string& out, std::string_view name, std::string_view value) {
  out += name;
  out += ": ";
  out += value;
  out += "\r\n";
}

// The `error` text OwnAnswer puts in its JSON body.
const char* ErrorText(int status) {
  switch (status) {
    case 400: return "bad request";
    case 408: return "request timeout";
    case 413: return "request body too large";
    case 414: return "request target too long";
    case 431: return "request header fields too large";
    case 501: return "transfer coding not implemented";
    case 503: return "service busy";
    default: return "request failed";
  }
}

}  // namespace

// Below 200 covers the 1xx answers.
bool StatusHasBody(int status) { return status >= 200 && status != 204 && status != 304; }

void AppendHead(std::string& out, const Response& res, std::string_view date, const Framing& framing) {
  out += "HTTP/1.1 ";
  AppendNumber(out, static_cast<std::uint64_t>(res.status));
  out += ' ';
  out += Reason(res.status);
  out += "\r\n";
  // The Date line already ends in its CRLF.
  out += date;
  bool nosniff = false;
  for (const auto& [name, value] : res.headers) {
    if (ServersOwn(name) || Splits(name) || Splits(value) || name.empty()) continue;
    // A non-empty content_type replaces every Content-Type the handler set, in any case of the
    // name.
    if (!res.content_type.empty() && Named(name, "content-type")) continue;
    nosniff = nosniff || Named(name, "x-content-type-options");
    AppendLine(out, name, value);
  }
  // A content_type holding CR, LF or NUL is dropped. Since the handler's own Content-Type headers
  // were skipped above, the head then has none.
  if (!res.content_type.empty() && !Splits(res.content_type)) AppendLine(out, "Content-Type", res.content_type);
  if (!nosniff) out += "X-Content-Type-Options: nosniff\r\n";
  // A length wins over `chunked` if both are set.
  if (framing.length) {
    out += "Content-Length: ";
    AppendNumber(out, *framing.length);
    out += "\r\n";
  } else if (framing.chunked) {
    out += "Transfer-Encoding: chunked\r\n";
  }
  // `close` wins over `keep_alive` if both are set.
  if (framing.close) {
    out += "Connection: close\r\n";
  } else if (framing.keep_alive) {
    out += "Connection: keep-alive\r\n";
  }
  // The empty line that ends the head.
  out += "\r\n";
}

std::string_view DateLine::Get() {
  const std::time_t now = std::time(nullptr);
  // second_ starts at -1, so the first call always formats.
  if (now != second_) {
    second_ = now;
    // Spelled out: strftime's names of days and months follow the locale.
    static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::tm tm{};
    // gmtime_r gives UTC without the shared static result of gmtime.
    gmtime_r(&now, &tm);
    char text[64];
    const int n = std::snprintf(text, sizeof text, "Date: %s, %02d %s %04d %02d:%02d:%02d GMT\r\n", kDays[tm.tm_wday],
                                tm.tm_mday, kMonths[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
    // snprintf's count is the formatted length; the line fits well within 64 bytes.
    line_.assign(text, static_cast<std::size_t>(n));
  }
  return line_;
}

// Every such answer is JSON; for example, 431 gives {"error":"request header fields too large"}.
// The texts hold no quotes, so the body needs no escaping.
Response OwnAnswer(int status) {
  Response res;
  res.status = status;
  res.content_type = "application/json";
  res.body = std::string("{\"error\":\"") + ErrorText(status) + "\"}";
  return res;
}

}  // namespace velmora::server
